import { describe, expect, test } from "vitest";
import { LevelTicker, dbToLevel, levelOf, makeSmoother } from "./levels";
import type { Action } from "./view";

function host() {
  const frames: ((t: number) => void)[] = [];
  const sent: Action[] = [];
  let now = 1000;
  return {
    frames,
    sent,
    setNow: (t: number) => (now = t),
    host: {
      requestFrame: (cb: (t: number) => void) => void frames.push(cb),
      now: () => now,
      dispatch: (a: Action) => void sent.push(a),
    },
    /** Runs the one pending frame at time t. */
    frame(t: number) {
      const cb = frames.shift();
      if (!cb) throw new Error("no frame requested");
      cb(t);
    },
  };
}

describe("level ticker", () => {
  test("a callback that returns false runs once per start, then the ticker idles", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    let runs = 0;
    ticker.register(() => (runs++, false));
    ticker.start();
    ticker.start();
    expect(h.frames).toHaveLength(1);
    h.frame(1040);
    expect(runs).toBe(1);
    expect(h.frames).toHaveLength(0);
    ticker.start();
    h.frame(1100);
    expect(runs).toBe(2);
  });

  test("at most about 32 passes a second; a step after a long pause is capped at 0.1 s", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const steps: number[] = [];
    ticker.register((dt) => (steps.push(dt), true));
    ticker.start();
    h.frame(1016); // too soon: only asks for the next frame
    expect(steps).toEqual([]);
    h.frame(1032);
    expect(steps).toEqual([0.032]);
    h.frame(1062); // 30 ms after the last pass: skipped
    h.frame(1064);
    expect(steps).toHaveLength(2);
    expect(steps[1]).toBeCloseTo(0.032);
    h.frame(6000);
    expect(steps[2]).toBe(0.1);
  });

  test("a callback kept apart runs in the frame after each pass, at the pass's rate, and the ticker idles once both rest", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const runs: string[] = [];
    let passMoves = 2;
    let apartMoves = 3;
    ticker.register(() => (runs.push("pass"), passMoves-- > 0));
    ticker.register((dt) => (runs.push(`apart ${dt.toFixed(3)}`), apartMoves-- > 0), "apart");
    ticker.start();
    // 60 frames a second: a pass every other frame, the apart lane in each frame between.
    for (let t = 1016; h.frames.length > 0 && t < 1400; t += 16) h.frame(t);
    expect(runs).toEqual(["pass", "apart 0.048", "pass", "apart 0.032", "pass", "apart 0.032", "pass", "apart 0.032"]);
    expect(h.frames).toHaveLength(0);
  });

  test("with frames slower than the pass rate both lanes run in every frame", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const runs: string[] = [];
    ticker.register(() => (runs.push("pass"), true));
    ticker.register(() => (runs.push("apart"), true), "apart");
    ticker.start();
    for (const t of [1040, 1080, 1120]) h.frame(t);
    expect(runs).toEqual(["pass", "apart", "pass", "apart", "pass"]);
  });

  test("without callbacks the ticker does not start", () => {
    const h = host();
    new LevelTicker(h.host).start();
    expect(h.frames).toHaveLength(0);
  });

  test("levels wanted: the first computation is always sent, later only changes", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    expect(h.sent).toEqual([]); // a page that never shows a meter never sends it
    ticker.computeWanted(); // a meter that follows motion, drawn under reduced motion
    const off1 = ticker.register(() => false);
    const off2 = ticker.register(() => false);
    off1();
    off1();
    off2();
    expect(h.sent).toEqual([
      { type: "levelsWanted", wanted: false },
      { type: "levelsWanted", wanted: true },
      { type: "levelsWanted", wanted: false },
    ]);
  });
});

describe("levels", () => {
  test.each([
    [-60, 0],
    [-90, 0],
    [0, 1],
    [6, 1],
    [-30, 0.5],
  ])("dbToLevel(%s) is %s", (db, want) => expect(dbToLevel(db)).toBeCloseTo(want));

  test("dbToLevel with another floor", () => expect(dbToLevel(-40, -80)).toBeCloseTo(0.5));

  test("levelOf me and of users", () => {
    const levels = { preDb: -20, postDb: -20, postFrameDb: -30, transmitting: false, speakers: [[4, -15]] as [number, number][] };
    expect(levelOf("me", levels)).toBeCloseTo(0.175);
    expect(levelOf("me", { ...levels, transmitting: true })).toBeCloseTo(0.5);
    expect(levelOf(4, levels)).toBeCloseTo(0.75);
    expect(levelOf(5, levels)).toBe(0);
  });

  test("smoother rises fast, falls slowly, and settles exactly", () => {
    const s = makeSmoother();
    expect(s.moving).toBe(false);
    const up = s(1, 0.032);
    expect(up).toBeCloseTo(1 - Math.exp(-30 * 0.032));
    expect(s.moving).toBe(true);
    for (let i = 0; i < 20; i++) s(1, 0.032);
    expect(s(1, 0.032)).toBe(1);
    expect(s.moving).toBe(false);
    const down = s(0, 0.032);
    expect(down).toBeCloseTo(Math.exp(-6 * 0.032));
    expect(1 - down).toBeLessThan(1 - up);
  });
});
