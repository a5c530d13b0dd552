// Animation frames, timers and the page clock under the test's control, for meters driven by the levels
// ticker (which waits on a timer between passes): install it in beforeEach, then run frames 40 ms apart.
import { cleanup } from "@testing-library/react";
import { vi } from "vitest";

/** `alsoFake`: further timer functions the test drives itself (with vi.advanceTimersByTime). */
export function manualFrames(alsoFake: ("setInterval" | "clearInterval")[] = []) {
  let frames: FrameRequestCallback[] = [];
  let clock = 0;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => (frames.push(cb), frames.length));
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", ...alsoFake] });
  return {
    /** Frames and timers waiting to run. */
    get pending(): number {
      return frames.length + vi.getTimerCount();
    },
    /** Runs up to `max` frames 40 ms apart (and the timers due before each), stopping when nothing waits; returns how many ran. */
    run(max: number): number {
      let n = 0;
      while (this.pending && n < max) {
        clock += 40;
        vi.advanceTimersByTime(40);
        const batch = frames;
        frames = [];
        for (const cb of batch) cb(clock);
        n++;
      }
      return n;
    },
  };
}

/** Undoes `manualFrames` and whatever else the test stubbed or mocked, with the tree it rendered: for afterEach. */
export function undoManualFrames(): void {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
}
