// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, expect, test } from "vitest";
import { laterPart } from "./laterPart";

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
