// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { AnimatePresence, MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import { Dialog, openDialogCount } from "./dialog";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterEach(cleanup);

function Harness({ withOpener = true }: { withOpener?: boolean }) {
  const [open, setOpen] = useState<string[]>([]);
  const [opener, setOpener] = useState(withOpener);
  return (
    <>
      {opener && (
        <button data-testid="opener" onClick={() => setOpen(["a"])}>
          open
        </button>
      )}
      <button data-testid="drop-opener" onClick={() => setOpener(false)}>
        drop
      </button>
      <AnimatePresence>
        {open.map((id) => (
          <Dialog key={id} label={id} onClose={() => setOpen((o) => o.filter((x) => x !== id))}>
            <button data-testid={`in-${id}`} onClick={() => setOpen((o) => [...o, "b"])}>
              more
            </button>
          </Dialog>
        ))}
      </AnimatePresence>
    </>
  );
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 50)));

test("Escape closes only the topmost dialog, and focus returns into the one below", async () => {
  render(<Harness />);
  screen.getByTestId("opener").focus();
  fireEvent.click(screen.getByTestId("opener"));
  await settle();
  expect(document.activeElement?.getAttribute("aria-label")).toBe("a");
  screen.getByTestId("in-a").focus();
  fireEvent.click(screen.getByTestId("in-a"));
  await settle();
  expect(openDialogCount()).toBe(2);
  fireEvent.keyDown(document, { key: "Escape" });
  await settle();
  expect(screen.queryByRole("dialog", { name: "b" })).toBeNull();
  expect(screen.getByRole("dialog", { name: "a" })).toBeTruthy();
  expect(document.activeElement).toBe(screen.getByTestId("in-a"));
  fireEvent.keyDown(document, { key: "Escape" });
  await settle();
  expect(openDialogCount()).toBe(0);
  expect(document.activeElement).toBe(screen.getByTestId("opener"));
});

test("a dialog whose remembered element was removed leaves focus where it is", async () => {
  render(<Harness />);
  screen.getByTestId("opener").focus();
  fireEvent.click(screen.getByTestId("opener"));
  await settle();
  fireEvent.click(screen.getByTestId("drop-opener"));
  fireEvent.keyDown(document, { key: "Escape" });
  await settle();
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.activeElement).toBe(document.body);
});
