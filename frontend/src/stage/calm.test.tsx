// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { CALM_MS, useCalm } from "./useCalm";

function Stage({ video }: { video: boolean }) {
  const calm = useCalm(video);
  return (
    <div data-testid="stage" data-calm={calm || undefined}>
      <div data-call-controls>
        <button type="button">Leave channel</button>
      </div>
    </div>
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const move = (el: Element) => act(() => void el.dispatchEvent(new Event("pointermove", { bubbles: true })));
const calmAfter = (ms: number, stage: Element) => {
  act(() => void vi.advanceTimersByTime(ms));
  return stage.hasAttribute("data-calm");
};

test.each([
  ["while video shows", true],
  ["before video came on", false],
])("the pointer resting on the controls keeps them when video comes on: it arrived %s", (_, videoFirst) => {
  const { getByRole, getByTestId, rerender } = render(<Stage video={videoFirst} />);
  move(getByRole("button"));
  // The View turns another video on (or off and on again): the stage's video changes under the pointer.
  rerender(<Stage video={false} />);
  rerender(<Stage video />);
  expect(calmAfter(2 * CALM_MS, getByTestId("stage"))).toBe(false);
  // Once the pointer leaves the controls, the stage calms down.
  move(getByTestId("stage"));
  expect(calmAfter(CALM_MS, getByTestId("stage"))).toBe(true);
});

test("a pointer move by nothing (the shell's, at a resting pointer's place) does not wake a calm stage", () => {
  const { getByTestId } = render(<Stage video />);
  const stage = getByTestId("stage");
  expect(calmAfter(CALM_MS, stage)).toBe(true);
  const moveBy = (dx: number, dy: number) => {
    const e = new MouseEvent("pointermove", { bubbles: true });
    Object.defineProperties(e, { movementX: { value: dx }, movementY: { value: dy } });
    act(() => void stage.dispatchEvent(e));
  };
  moveBy(0, 0);
  expect(stage.hasAttribute("data-calm")).toBe(true);
  moveBy(0, 2);
  expect(stage.hasAttribute("data-calm")).toBe(false);
});
