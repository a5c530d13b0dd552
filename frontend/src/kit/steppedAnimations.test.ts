// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stepAnimations } from "./steppedAnimations";

// A stand-in for an element's CSS animation: the engine's play state and time, and what was set.
class FakeAnimation {
  playState: AnimationPlayState = "running";
  currentTime: number | null;
  times: number[] = [];
  constructor(at: number) {
    this.currentTime = at;
    return new Proxy(this, {
      set(target, key, value) {
        if (key === "currentTime") target.times.push(value as number);
        (target as unknown as Record<string | symbol, unknown>)[key] = value;
        return true;
      },
    });
  }
  pause() {
    this.playState = "paused";
  }
  play() {
    this.playState = "running";
  }
}

function element(...animations: FakeAnimation[]): Element {
  return { getAnimations: () => animations } as unknown as Element;
}

describe("stepAnimations", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("holds running animations still and moves each on by the clock a few times a second", () => {
    const a = new FakeAnimation(1000);
    const b = new FakeAnimation(250);
    const stop = stepAnimations([element(a), element(b)], 10);
    expect([a.playState, b.playState]).toEqual(["paused", "paused"]);
    vi.advanceTimersByTime(1000);
    expect(a.times).toHaveLength(10);
    expect(a.times.at(-1)).toBeCloseTo(2000);
    expect(b.times.at(-1)).toBeCloseTo(1250);
    // Each step is the clock's time since the start, not a count of steps.
    expect(a.times[0]).toBeCloseTo(1100);
    stop();
    expect([a.playState, b.playState]).toEqual(["running", "running"]);
    vi.advanceTimersByTime(1000);
    expect(a.times).toHaveLength(10);
  });

  it("skips steps while the window is hidden and then goes on from where the clock is", () => {
    const a = new FakeAnimation(0);
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    const stop = stepAnimations([element(a)], 10);
    vi.advanceTimersByTime(500);
    expect(a.times).toEqual([]);
    hidden.mockReturnValue(false);
    vi.advanceTimersByTime(100);
    expect(a.times).toHaveLength(1);
    expect(a.times[0]).toBeCloseTo(600);
    stop();
  });

  it("leaves alone what does not run (reduced motion) and elements the engine gives no animations", () => {
    const finished = new FakeAnimation(0.001);
    finished.playState = "finished";
    const stop = stepAnimations([element(finished), {} as Element], 10);
    vi.advanceTimersByTime(1000);
    expect(finished.times).toEqual([]);
    expect(finished.playState).toBe("finished");
    stop();
    expect(finished.playState).toBe("finished");
  });
});
