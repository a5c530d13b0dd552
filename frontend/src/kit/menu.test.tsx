// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { AnimatePresence, MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import { ContextMenu, MenuItem } from "./menu";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterEach(cleanup);

let setNames: (names: string[]) => void = () => {};

/** A menu of the names it is given, open until it closes itself. */
function Harness({ initial }: { initial: string[] }) {
  const [names, set] = useState(initial);
  const [open, setOpen] = useState(true);
  setNames = set;
  return (
    <>
      <button data-testid="opener">opener</button>
      <AnimatePresence>
        {open && (
          <ContextMenu x={10} y={10} label="People" onClose={() => setOpen(false)}>
            {names.map((n) => (
              <MenuItem key={n} onSelect={() => {}}>
                Pin {n}
              </MenuItem>
            ))}
            <MenuItem onSelect={() => {}}>Show everyone</MenuItem>
          </ContextMenu>
        )}
      </AnimatePresence>
    </>
  );
}

const focused = () => document.activeElement?.textContent ?? "";

test("when the focused item goes, the item at its place takes focus and the menu's keys still work", async () => {
  render(<Harness initial={["Ana", "Bo", "Cy"]} />);
  await waitFor(() => expect(focused()).toBe("Pin Ana"));
  const menu = screen.getByRole("menu");
  fireEvent.keyDown(menu, { key: "ArrowDown" });
  expect(focused()).toBe("Pin Bo");

  // Another item changing leaves focus where it is.
  act(() => setNames(["Dee", "Bo", "Cy"]));
  expect(focused()).toBe("Pin Bo");
  // The focused one going: the one now second takes it.
  act(() => setNames(["Dee", "Cy", "Eli"]));
  expect(focused()).toBe("Pin Cy");
  // Fewer items than the focused one's place: the last item takes it.
  fireEvent.keyDown(menu, { key: "End" });
  fireEvent.keyDown(menu, { key: "ArrowUp" });
  expect(focused()).toBe("Pin Eli");
  act(() => setNames(["Dee"]));
  expect(focused()).toBe("Show everyone");

  fireEvent.keyDown(document.activeElement!, { key: "Escape" });
  await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
});
