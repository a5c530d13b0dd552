// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { levelTicker } from "../store/store";
import { manualFrames, undoManualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";
import { pulseEase, pulseOpacity, SpeakingPulse } from "./SpeakingPulse";

installDemoTransport();

test.each([
  [0, 1],
  [1, 0.5],
  [2, 1],
  [3, 0.5],
  [0.5, 1 - 0.5 * pulseEase(0.5)],
  [1.5, 0.5 + 0.5 * pulseEase(0.5)],
])("the pulse's opacity %s s in is %s", (phase, opacity) => {
  expect(pulseOpacity(phase)).toBeCloseTo(opacity, 4);
});

test("the pulse eases in and out: slow at both ends, symmetric about the middle", () => {
  expect(pulseEase(0)).toBeCloseTo(0, 4);
  expect(pulseEase(1)).toBeCloseTo(1, 4);
  expect(pulseEase(0.5)).toBeCloseTo(0.5, 4);
  expect(pulseEase(0.1)).toBeLessThan(0.1);
  expect(pulseEase(0.2) + pulseEase(0.8)).toBeCloseTo(1, 4);
});

let frames: ReturnType<typeof manualFrames>;
beforeEach(() => {
  frames = manualFrames();
});
afterEach(undoManualFrames);

test("the halo pulses from the ticker while someone speaks and hands its opacity back to its fade when they stop", () => {
  const { container, rerender } = render(<SpeakingPulse speaking />);
  const halo = container.querySelector<HTMLElement>("[data-pulse]")!;
  const seen = new Set<string>();
  act(() => {
    levelTicker.start();
    for (let i = 0; i < 25; i++) {
      frames.run(1);
      if (halo.style.opacity) seen.add(halo.style.opacity);
    }
  });
  // 25 frames 40 ms apart cover half a period: the opacity falls from near 1 to 0.5 with no transition.
  expect(seen.size).toBeGreaterThan(10);
  expect(Math.min(...[...seen].map(Number))).toBeCloseTo(0.5, 1);
  expect(halo.style.transition).toBe("none");
  expect(frames.pending).toBe(1);
  rerender(<SpeakingPulse speaking={false} />);
  act(() => void frames.run(5));
  expect(halo.style.opacity).toBe("");
  expect(halo.style.transition).toBe("");
  expect(halo.className).toContain("opacity-0");
  expect(frames.pending).toBe(0);
});
