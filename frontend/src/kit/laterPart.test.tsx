// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, expect, test } from "vitest";
import { laterPart, preloadLaterParts, waitingPart } from "./laterPart";

afterEach(cleanup);

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

test("a part drawn before its chunk arrives waits in its boundary, and once fetched is drawn without one", async () => {
  let loads = 0;
  let arrive!: () => void;
  const Part = laterPart(
    () =>
      new Promise<{ Greeting: typeof Greeting }>((resolve) => {
        loads++;
        arrive = () => resolve({ Greeting });
      }),
    (m) => m.Greeting,
  );
  render(
    <Suspense fallback={<p>waiting</p>}>
      <Part name="early" />
    </Suspense>,
  );
  expect(screen.getByText("waiting")).toBeTruthy();
  await act(async () => arrive());
  expect(await screen.findByText("hello early")).toBeTruthy();

  // Fetched now: drawn in the same pass, with no boundary to suspend to, and not fetched again.
  await Part.preload();
  render(<Part name="later" />);
  expect(screen.getByText("hello later")).toBeTruthy();
  expect(loads).toBe(1);
});

test("a waiting part draws nothing until its chunk arrives, then the component without a boundary; a failed fetch is tried again", async () => {
  let loads = 0;
  let settle!: { arrive(): void; fail(): void };
  const Part = waitingPart(
    () =>
      new Promise<{ Greeting: typeof Greeting }>((resolve, reject) => {
        loads++;
        settle = { arrive: () => resolve({ Greeting }), fail: () => reject(new Error("no chunk")) };
      }),
    (m) => m.Greeting,
  );
  // No Suspense boundary anywhere: a part that suspended would leave even the host undrawn.
  const first = render(
    <div data-testid="host">
      <Part name="first" />
    </div>,
  );
  expect(screen.getByTestId("host").childNodes.length).toBe(0);
  await act(async () => settle.fail());
  expect(screen.getByTestId("host").childNodes.length).toBe(0);
  first.unmount();

  render(<Part name="again" />);
  expect(loads).toBe(2);
  await act(async () => settle.arrive());
  expect(await screen.findByText("hello again")).toBeTruthy();

  // Every part, waiting or not, is fetched by the page's one call after its first frame; a fetched
  // part is drawn in its first pass.
  await preloadLaterParts();
  render(<Part name="later" />);
  expect(screen.getByText("hello later")).toBeTruthy();
  expect(loads).toBe(2);
});
