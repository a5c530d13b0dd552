// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { levelTicker } from "../../store/store";
import { setCurrentLevels } from "../../store/levels";
import { MemoryStorage } from "../../test/memory-storage";
import { manualFrames } from "../../test/frames";
import { METER_DEMO_MS, MeterDemo } from "./MeterDemo";
import { installDemoTransport } from "../../test/demo-transport";

installDemoTransport();

let frames: ReturnType<typeof manualFrames>;
beforeEach(() => {
  vi.stubGlobal("localStorage", new MemoryStorage());
  frames = manualFrames(["setInterval", "clearInterval"]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

test("the gallery's meter moves with its own levels while the page's level stream delivers silence", () => {
  const { getByTestId } = render(<MeterDemo />);
  const meter = getByTestId("meter");
  const shown = new Set<string>();
  for (let i = 0; i < 20; i++) {
    act(() => {
      vi.advanceTimersByTime(METER_DEMO_MS);
      // The demo transport's delivery (silence outside a channel) lands between the meter's level and
      // the next frame, as it does on a loaded machine.
      setCurrentLevels({ preDb: -100, postDb: -100, postFrameDb: -100, transmitting: false, speakers: [] });
      levelTicker.start();
      frames.run(1);
    });
    shown.add(meter.style.transform);
  }
  expect(shown.size).toBeGreaterThan(10);
  expect(shown.has("scaleX(0)")).toBe(false);
});
