// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import type { PersonView } from "../store/view";
import { MessageBody } from "./MessageBody";
import { linkHost } from "./linkHost";
import { installDemoTransport } from "../test/demo-transport";

installDemoTransport();

afterEach(cleanup);

const people: PersonView[] = [{ id: 102, name: "Quenra", avatar: 2, online: true }];

test("message texts become elements, never markup, and links open through the transport", () => {
  const text = [
    'patch <img src=x onerror="alert(1)"> **b** [the docs](https://docs.example/p) <@102> <@all> <@7>',
    "> quoted",
    "3. three",
    "4. four",
    "```",
    "<script>x</script>",
    "```",
  ].join("\n");
  const { container } = render(<MessageBody text={text} people={people} me={101} />);
  expect(container.querySelector("img, script")).toBeNull();
  expect(container.textContent).toContain('<img src=x onerror="alert(1)">');
  expect(container.querySelector("strong")?.textContent).toBe("b");
  expect(container.querySelector("blockquote")?.textContent).toBe("quoted");
  expect(container.querySelector("ol")?.getAttribute("start")).toBe("3");
  expect(container.querySelector("pre")?.textContent).toBe("<script>x</script>");
  expect([...container.querySelectorAll("[data-mention]")].map((m) => [m.textContent, m.getAttribute("title")])).toEqual([
    ["@Quenra", null],
    ["@everyone", "Everyone"],
    ["@unknown", null],
  ]);

  const link = container.querySelector("a")!;
  expect(link.textContent).toBe("the docs");
  expect(link.nextSibling?.textContent).toBe(" (docs.example)");
  const click = new MouseEvent("click", { bubbles: true, cancelable: true });
  fireEvent(link, click);
  expect(click.defaultPrevented).toBe(true);
  expect(window.__openedLinks).toEqual(["https://docs.example/p"]);
});

test.each([
  ["https://a.example:8080/x", "a.example:8080"],
  ["mailto:me@b.example", "me@b.example"],
  ["http://[bad", "http://[bad"],
])("host of %s", (href, want) => expect(linkHost(href)).toBe(want));

test("no run reorders what is drawn after it, and a link reads in the order it opens", () => {
  const rlo = "\u202E";
  const text = `see ${rlo}txet https://files.example/${rlo}gpj.exe [a ${rlo}fdp.exe](https://x.example/${rlo}) after`;
  const { container } = render(<MessageBody text={text} people={people} me={null} />);
  const [plain, masked] = [...container.querySelectorAll("a")];
  expect(plain.textContent).toBe("https://files.example/gpj.exe");
  expect(plain.getAttribute("title")).toBe("https://files.example/gpj.exe");
  expect(masked.textContent).toBe("a fdp.exe");
  // The address opened is the one written, controls and all.
  fireEvent.click(plain);
  expect(window.__openedLinks?.at(-1)).toBe(`https://files.example/${rlo}gpj.exe`);
  // The run with the override ends its effect at its own end: it holds neither link nor what follows.
  const isolated = [...container.querySelectorAll("[data-bidi-isolate]")];
  expect(isolated.map((e) => e.textContent)).toEqual([`see ${rlo}txet `]);
  for (const e of isolated) expect(e.className).toContain("[unicode-bidi:isolate]");
  for (const a of [plain, masked]) expect(a.parentElement?.className).toContain("[unicode-bidi:isolate]");
  // A text without controls is drawn as it was, with no element around it.
  const { container: calm } = render(<MessageBody text="plain words" people={people} me={null} />);
  expect(calm.querySelector("[data-bidi-isolate]")).toBeNull();
});
