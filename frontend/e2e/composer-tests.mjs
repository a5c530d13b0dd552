// Browser tests of the composer's drafts against the demo server: stored drafts mark their channels
// in the rail with a pencil (not the open one), and the mark is part of the row's name.
import { check, settle } from "./harness.mjs";
import { installFakeShell } from "./fake-shell.mjs";

async function open(page, url) {
  await page.addInitScript(() => {
    localStorage.setItem("dovrin.motion", "reduced");
    localStorage.setItem("dovrin.callChatOpen", "0");
  });
  await page.goto(`${url}/?auto&cams=`);
  await page.waitForSelector("[data-testid=stage]", { timeout: 10000 });
}

const row = (page, name) => page.locator(`[data-text-channel='${name}']`);

export const composerTests = [
  [
    "a stored draft puts a pencil on its channel's row, except while that channel is open",
    async (page, { url }) => {
      await open(page, url);
      const { server, texts } = await page.evaluate(() => {
        const v = window.__mock.view();
        return { server: v.server, texts: v.channels.filter((c) => c.kind === "text").map((c) => ({ id: c.id, name: c.name })) };
      });
      check(texts.length >= 2, `text channels ${JSON.stringify(texts)}`);
      const [a, b] = texts;
      await page.evaluate(
        ([key, stale]) =>
          localStorage.setItem(
            "drafts.v1",
            JSON.stringify({
              [key]: { text: "half a thought", tokens: [], at: Date.now() - 60_000 },
              [stale]: { text: "a month old", tokens: [], at: Date.now() - 31 * 86_400_000 },
            }),
          ),
        [`${server}#${a.id}`, `${server}#${b.id}`],
      );
      await page.reload();
      await page.waitForSelector("[data-testid=stage]", { timeout: 10000 });
      check((await row(page, a.name).locator("[data-draft-mark]").count()) === 1, "pencil on the channel with a draft");
      check((await row(page, a.name).getAttribute("aria-label")).includes(", draft"), await row(page, a.name).getAttribute("aria-label"));
      check((await row(page, b.name).locator("[data-draft-mark]").count()) === 0, "no pencil for a 30-day-old draft");
      await row(page, a.name).click();
      await page.waitForSelector(`[data-text-channel='${a.name}'][aria-current=page]`);
      check((await row(page, a.name).locator("[data-draft-mark]").count()) === 0, "no pencil on the open channel");
      check(!(await row(page, a.name).getAttribute("aria-label")).includes("draft"), "no draft in the open row's name");
    },
  ],
];

async function openGenel(page, url) {
  await open(page, url);
  await page.click("[data-text-channel=genel]");
  await page.waitForSelector("[data-message-list=page] [data-line]", { timeout: 10000 });
  // The list keeps its first position while pictures load: a line hovered before then can move away.
  await settle(page, "[data-message-list=page]");
}

const box = (page) => page.locator("[data-composer=page] textarea[aria-label='Chat message']");
const until = (page, fn, arg, timeout = 3000) => page.waitForFunction(fn, arg, { timeout });

composerTests.push(
  [
    "the composer sends with Enter, counts down from 1801 characters and refuses 2001",
    async (page, { url }) => {
      await openGenel(page, url);
      const send = page.locator("[data-composer=page] button[aria-label=Send]");
      check(await send.isDisabled(), "nothing to send");
      await box(page).fill("first line");
      await box(page).press("Shift+Enter");
      await box(page).pressSequentially("second");
      check((await box(page).inputValue()) === "first line\nsecond", "Shift+Enter is a line break");
      await box(page).press("Enter");
      await until(page, () => [...document.querySelectorAll("[data-line]")].some((l) => l.textContent.includes("second") && l.textContent.includes("first line")));
      check((await box(page).inputValue()) === "", "the box is empty after sending");
      const left = page.locator("[data-composer=page] [data-chars-left]");
      await box(page).fill("x".repeat(1800));
      check((await left.count()) === 0, "no counter at 1800");
      await box(page).fill("x".repeat(1801));
      check((await left.textContent()) === "199", `counter ${await left.textContent()}`);
      // An emoji of several code points counts as several.
      await box(page).fill("x".repeat(1998) + "👍🏽");
      check((await left.textContent()) === "0" && !(await send.isDisabled()), "2000 code points can be sent");
      await box(page).fill("x".repeat(2001));
      check((await left.textContent()) === "-1" && (await left.getAttribute("class")).includes("text-danger"), "-1 in red");
      check(await send.isDisabled(), "2001 cannot be sent");
      await box(page).press("Enter");
      check((await box(page).inputValue()).length === 2001, "Enter does nothing over the limit");
    },
  ],
  [
    "a refused message comes back into the box with a toast; the reply is set again",
    async (page, { url }) => {
      await openGenel(page, url);
      // A line in view as genel opens at its unread divider: pointing at a line further down would
      // scroll the list to its end, and there the bottom room kept for the jump button (shown once a
      // background message has been counted) goes, moving the lines under the pointer off its bar.
      const target = page.locator("[data-message-list] [data-line]", { hasText: "can you check the build tonight" }).first();
      await target.hover();
      await target.locator("[data-action-bar] button[aria-label=Reply]").click();
      await page.waitForSelector("[data-reply-bar]");
      const replyTo = Number(await target.getAttribute("data-line"));
      await box(page).fill("buy spam now");
      await box(page).press("Enter");
      await until(page, () => [...document.querySelectorAll("[data-system-line]")].some((l) => l.textContent.includes("not sent: slow down (rate limit)")));
      await until(page, () => document.querySelector("[data-composer=page] textarea")?.value === "buy spam now");
      check((await page.getByText("Message not sent — your text is back in the box").count()) > 0, "toast");
      check((await page.locator("[data-reply-bar]").count()) === 1, "the reply is back");
      const replying = await page.evaluate(() => window.__mock.view().chatReplying?.id ?? null);
      check(replying === replyTo, `the reply is to line ${replying}, not ${replyTo}`);
    },
  ],
  [
    "drafts follow the channel, mark the rail and survive a reload; sending removes the draft",
    async (page, { url }) => {
      await openGenel(page, url);
      await box(page).fill("a thought for genel");
      await page.click("[data-text-channel=links]");
      await page.waitForSelector("[data-text-channel=links][aria-current=page]");
      check((await box(page).inputValue()) === "", "another channel starts empty");
      check((await row(page, "genel").locator("[data-draft-mark]").count()) === 1, "pencil on genel");
      await box(page).fill("links text");
      await page.click("[data-text-channel=genel]");
      await until(page, () => document.querySelector("[data-composer=page] textarea")?.value === "a thought for genel");
      // Both drafts are written to storage a moment after the last change, before any reload.
      await until(page, () => {
        const stored = Object.values(JSON.parse(localStorage.getItem("drafts.v1") ?? "{}")).map((d) => d.text);
        return stored.includes("a thought for genel") && stored.includes("links text");
      });
      await page.reload();
      await page.waitForSelector("[data-testid=stage]", { timeout: 10000 });
      check((await row(page, "links").locator("[data-draft-mark]").count()) === 1, "pencil on links after a reload");
      await page.click("[data-text-channel=genel]");
      await until(page, () => document.querySelector("[data-composer=page] textarea")?.value === "a thought for genel");
      await box(page).press("Enter");
      await page.click("[data-text-channel=links]");
      await page.waitForSelector("[data-text-channel=links][aria-current=page]");
      check((await row(page, "genel").locator("[data-draft-mark]").count()) === 0, "no draft after sending");
      check((await box(page).inputValue()) === "links text", "links keeps its draft");
    },
  ],
  [
    "suggestions: Escape dismisses the list for its @, typing on keeps it closed, a new @ opens it; Up edits the last own message",
    async (page, { url }) => {
      await openGenel(page, url);
      const list = page.locator("#mention-suggestions");
      await box(page).fill("hi @");
      await list.waitFor();
      check((await box(page).getAttribute("role")) === "combobox", "the box is a combo box");
      await box(page).press("Escape");
      check((await list.count()) === 0, "dismissed");
      await box(page).pressSequentially("q");
      check((await list.count()) === 0, "stays dismissed for that @");
      await box(page).pressSequentially(" @");
      await list.waitFor();
      await box(page).pressSequentially("ever");
      await box(page).press("Enter");
      check((await box(page).inputValue()) === "hi @q @everyone ", await box(page).inputValue());
      await box(page).fill("");
      await box(page).press("ArrowUp");
      await page.waitForSelector("[data-edit-box] textarea");
      const edit = page.locator("[data-edit-box] textarea");
      check((await edit.inputValue()).startsWith("pushed the fix"), await edit.inputValue());
      await edit.fill("pushed the fix, now for real");
      await edit.press("Enter");
      await until(page, () => [...document.querySelectorAll("[data-line]")].some((l) => l.textContent.includes("now for real")));
    },
  ],
);

composerTests.push([
  "pasted and dropped files become chips (five at most, the drop overlay steady over children), send as one message; a too big file fails",
  async (page, { url }) => {
    await openGenel(page, url);
    const chips = page.locator("[data-uploads] [data-upload]");
    await page.evaluate(() => {
      const box = document.querySelector("[data-composer=page] textarea");
      const paste = (files) => {
        const dt = new DataTransfer();
        for (const f of files) dt.items.add(f);
        box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      };
      paste([new File([new Uint8Array([137, 80, 78, 71])], "", { type: "image/png" })]);
      paste([new File(["notes"], "notes.txt", { type: "text/plain" })]);
    });
    await until(page, () => document.querySelectorAll("[data-uploads] [data-upload]").length === 2);
    check((await chips.first().getAttribute("data-upload")) === "pasted.png", "an unnamed file is pasted.png");
    const overlay = page.locator("[data-drop-overlay]");
    await page.evaluate(() => {
      const dt = new DataTransfer();
      for (let k = 0; k < 8; k++) dt.items.add(new File([`file ${k}`], `f${k}.txt`, { type: "text/plain" }));
      window.__drag = dt;
      const pane = document.querySelector("[data-chat-pane=page]");
      const line = pane.querySelector("[data-line]");
      pane.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true, cancelable: true }));
      line.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true, cancelable: true }));
      pane.dispatchEvent(new DragEvent("dragleave", { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await overlay.waitFor();
    const said = await overlay.textContent();
    check(said.includes("Drop to send to #genel") && said.includes("Up to 5 files in one message"), said);
    await page.evaluate(() => {
      const pane = document.querySelector("[data-chat-pane=page]");
      pane.querySelector("[data-line]").dispatchEvent(new DragEvent("drop", { dataTransfer: window.__drag, bubbles: true, cancelable: true }));
    });
    await until(page, () => document.querySelectorAll("[data-uploads] [data-upload]").length === 5);
    check((await overlay.count()) === 0, "the overlay is gone after the drop");
    check((await page.locator("[data-composer=page] button[aria-label='Attach files']").isDisabled()) === true, "five files: no more attaching");
    await until(page, () => [...document.querySelectorAll("[data-uploads] [data-upload]")].every((c) => !c.textContent.includes("%")), null, 4000);
    await box(page).press("Enter");
    await until(page, () => [...document.querySelectorAll("[data-line]")].some((l) => l.textContent.includes("notes.txt") && l.textContent.includes("f2.txt")));
    check((await chips.count()) === 0, "the chips clear once sent");
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(26_214_401)], "huge.bin"));
      document.querySelector("[data-composer=page] textarea").dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    await chips.first().waitFor();
    // The reason stands on the chip itself, where the user looks; the tooltip repeats it with the name.
    check(
      (await chips.first().locator("[data-upload-error]").textContent()) === "bigger than 25 MB" &&
        (await chips.first().getAttribute("title")) === "huge.bin: bigger than 25 MB",
      await chips.first().textContent(),
    );
    await page.getByRole("button", { name: "Remove huge.bin" }).click();
    check((await chips.count()) === 0, "removed");
  },
]);

composerTests.push([
  "two people of the same name are mentioned as the name and the name with (2), and sent as two wire mentions",
  async (page, { url }) => {
    await openGenel(page, url);
    await page.evaluate(() => {
      const v = window.__mock.view();
      window.__mock.publish({ people: [...v.people, { id: 130, name: "Quenra", avatar: 6, online: true }] });
    });
    const list = page.locator("#mention-suggestions");
    await box(page).fill("");
    await box(page).pressSequentially("@Quen");
    await list.waitFor();
    check((await list.locator("[role=option]").count()) === 2, "both Quenras offered");
    await box(page).press("Enter");
    await box(page).pressSequentially("@Quen");
    await list.waitFor();
    for (let k = 0; k < 2 && (await box(page).getAttribute("aria-activedescendant")) !== "mention-suggestions-1"; k++) await box(page).press("ArrowDown");
    await box(page).press("Enter");
    check((await box(page).inputValue()) === "@Quenra @Quenra (2) ", await box(page).inputValue());
    await box(page).press("Enter");
    await until(page, () => window.__mock.view().chat.some((l) => l.mine && l.text.includes("<@")));
    const sent = await page.evaluate(() => window.__mock.view().chat.filter((l) => l.mine).pop().text);
    const wires = [...sent.matchAll(/<@(\d+)>/g)].map((m) => m[1]).sort();
    check(wires.length === 2 && wires[0] !== wires[1] && wires.includes("102") && wires.includes("130"), sent);
  },
]);

composerTests.push([
  "in the shell a file over the limit or an empty one is refused on its chip without being read or sent; others go to the shell",
  async (page, { url }) => {
    const demo = await page.context().newPage();
    await demo.goto(`${url}/?auto`);
    await demo.waitForFunction(() => window.__mock?.view().conn.kind === "connected");
    await demo.click("[data-text-channel=genel]");
    await demo.waitForFunction(() => window.__mock.view().openText !== null);
    const connected = await demo.evaluate(() => window.__mock.view());
    await demo.close();
    for (const u of [...connected.users, ...connected.people]) delete u.avatarPhoto;
    // The copy is taken at a moment the load decides: the channel's history may or may not have come.
    // Its pictures would be asked of the shell's file scheme, which a plain browser does not know, so
    // the channel starts with no lines in any case.
    Object.assign(connected, { chat: [], chatReady: true, chatMore: false, chatNewer: false, chatDivider: null, search: null, pins: null });
    await page.addInitScript(installFakeShell, connected);
    await page.goto(`${url}/`);
    await page.waitForSelector("[data-composer=page] textarea:not([disabled])");
    await page.evaluate(() => {
      // A file whose bytes must never be read.
      const huge = new File([new Uint8Array(26_214_401)], "huge.bin");
      huge.arrayBuffer = () => {
        window.__hugeRead = true;
        return Promise.reject(new Error("read"));
      };
      const dt = new DataTransfer();
      dt.items.add(huge);
      dt.items.add(new File([], "empty.txt"));
      dt.items.add(new File(["hello"], "notes.txt"));
      document.querySelector("[data-composer=page] textarea").dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    await until(page, () => window.__shellCalls.some((c) => c.command === "attach_file"));
    const chips = page.locator("[data-uploads] [data-upload]");
    await until(page, () => document.querySelectorAll("[data-uploads] [data-upload]").length === 2);
    const titles = await chips.evaluateAll((cs) => cs.map((c) => [c.dataset.upload, c.querySelector("[data-upload-error]")?.textContent]));
    check(
      JSON.stringify(titles) === JSON.stringify([["huge.bin", "bigger than 25 MB"], ["empty.txt", "files must be 1 byte to 25 MB"]]),
      JSON.stringify(titles),
    );
    const attached = await page.evaluate(() => window.__shellCalls.filter((c) => c.command === "attach_file").length);
    check(attached === 1, `only the small file went to the shell: ${attached}`);
    check((await page.evaluate(() => window.__hugeRead)) === undefined, "the big file was read");
    await page.getByRole("button", { name: "Remove huge.bin" }).click();
    await until(page, () => document.querySelectorAll("[data-uploads] [data-upload]").length === 1);
  },
]);
