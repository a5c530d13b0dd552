// @vitest-environment jsdom
import { Profiler } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { StoreProvider, levelTicker } from "../store/store";
import { setCurrentLevels } from "../store/levels";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import { MemoryStorage } from "../test/memory-storage";
import type { View } from "../store/view";
import { CallControls, arcOffset } from "./CallControls";
import { manualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";

installDemoTransport();

let frames: ReturnType<typeof manualFrames>;
beforeEach(() => {
  vi.stubGlobal("localStorage", new MemoryStorage());
  frames = manualFrames();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const runFrames = (n: number) => void frames.run(n);

test("the microphone arc follows the frame level, empties while muted, and never redraws the toolbar", () => {
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  let renders = 0;
  const { container } = render(
    <StoreProvider source={source}>
      <Profiler id="controls" onRender={() => renders++}>
        <CallControls />
      </Profiler>
    </StoreProvider>,
  );
  act(() => deliver({ ...emptyView(), channel: 1 }));
  const arc = container.querySelector<SVGCircleElement>("[data-arc]")!;
  const drawn = renders;
  const offsets: number[] = [];
  for (const db of [-6, -30, -100]) {
    act(() => {
      setCurrentLevels({ preDb: db, postDb: db, postFrameDb: db, transmitting: true, speakers: [] });
      levelTicker.start();
      runFrames(40);
    });
    offsets.push(Number(arc.style.strokeDashoffset));
  }
  expect(offsets[0]).toBeCloseTo(arcOffset(0.9), 0);
  expect(offsets[1]).toBeCloseTo(arcOffset(0.5), 0);
  expect(offsets[2]).toBeCloseTo(arcOffset(0), 0);
  expect(arc.style.stroke).toBe("var(--live)");
  expect(renders).toBe(drawn);
  // Muted while speaking loudly: the arc falls to empty.
  act(() => deliver({ ...emptyView(), channel: 1, muted: true }));
  act(() => {
    setCurrentLevels({ preDb: -3, postDb: -3, postFrameDb: -3, transmitting: true, speakers: [] });
    levelTicker.start();
    runFrames(40);
  });
  expect(Number(arc.style.strokeDashoffset)).toBeCloseTo(arcOffset(0), 0);
});
