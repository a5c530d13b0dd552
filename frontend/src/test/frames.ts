// Animation frames and the page clock under the test's control, for meters driven by the levels
// ticker: install it in beforeEach, then run frames 40 ms apart.
import { vi } from "vitest";

export function manualFrames() {
  let frames: FrameRequestCallback[] = [];
  let clock = 0;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => (frames.push(cb), frames.length));
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  return {
    /** Frames waiting to run. */
    get pending(): number {
      return frames.length;
    },
    /** Runs up to `max` frames 40 ms apart, stopping when none is requested; returns how many ran. */
    run(max: number): number {
      let n = 0;
      while (frames.length && n < max) {
        clock += 40;
        const batch = frames;
        frames = [];
        for (const cb of batch) cb(clock);
        n++;
      }
      return n;
    },
  };
}
