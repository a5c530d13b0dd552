import { describe, expect, test } from "vitest";
import { LevelTicker, dbToLevel, levelOf, makeSmoother } from "./levels";
import type { Action } from "./view";

function host() {
  const frames: ((t: number) => void)[] = [];
  const waits: { cb: () => void; ms: number }[] = [];
  const sent: Action[] = [];
  let now = 1000;
  return {
    frames,
    waits,
    sent,
    host: {
      requestFrame: (cb: (t: number) => void) => void frames.push(cb),
      wait: (cb: () => void, ms: number) => void waits.push({ cb, ms }),
      now: () => now,
      dispatch: (a: Action) => void sent.push(a),
    },
    /** Runs the one pending frame at time t, after the timer the ticker waits on (which asks for it). */
    frame(t: number) {
      const w = waits.shift();
      if (w) {
        now = t - 1;
        w.cb();
      }
      const cb = frames.shift();
      if (!cb) throw new Error("no frame requested");
      now = t;
      cb(t);
    },
  };
}

/**
 * A display at 60 frames a second: a frame asked for runs at the next display frame, a timer at its
 * time. Returns, per display frame that ran callbacks, what the registered callbacks logged in it.
 */
function display60(ticker: LevelTicker, h: ReturnType<typeof host>, log: string[], ms: number): string[] {
  const vsync = 50 / 3;
  const frames: string[] = [];
  const pending: { at: number; cb: () => void }[] = [];
  let t = 1000;
  h.host.now = () => t;
  h.host.wait = (cb, delay) => void pending.push({ at: t + delay, cb });
  ticker.start();
  for (let k = 1; k * vsync <= ms; k++) {
    const at = 1000 + k * vsync;
    for (let w = pending.findIndex((p) => p.at < at); w >= 0; w = pending.findIndex((p) => p.at < at)) {
      t = pending[w].at;
      pending.splice(w, 1)[0].cb();
    }
    t = at;
    if (h.frames.length === 0) continue;
    log.length = 0;
    for (const cb of h.frames.splice(0)) cb(at);
    frames.push(log.join(" "));
  }
  return frames;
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
    expect(h.waits).toHaveLength(0);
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

  test.each([
    ["only the pass's lane: one frame a pass and none between passes", true, null, ["pass"]],
    ["both lanes drawing: the frame after each pass is the \"apart\" lane's", true, true, ["pass", "apart"]],
    ["the \"apart\" lane resting: it runs in the pass's frame", true, false, ["pass apart"]],
    ["the pass's lane resting: the \"apart\" lane draws in the pass's frame", false, true, ["pass apart"]],
  ])("at 60 frames a second, %s, 30 passes a second", (_name, passMoves, apartMoves, pattern) => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const log: string[] = [];
    ticker.register(() => (log.push("pass"), passMoves));
    if (apartMoves !== null) ticker.register(() => (log.push("apart"), apartMoves), "apart");
    const frames = display60(ticker, h, log, 1010);
    expect(frames.filter((f) => f.startsWith("pass"))).toHaveLength(30);
    // The first frame only starts the clock, and both lanes run in the first pass; after it the frames
    // repeat the pattern, with none between.
    expect(frames.slice(0, 2)).toEqual(["", apartMoves === null ? "pass" : "pass apart"]);
    expect(frames.slice(2)).toEqual(Array.from({ length: frames.length - 2 }, (_, i) => pattern[i % pattern.length]));
  });

  test("an \"apart\" callback that starts moving gets a frame of its own from the next pass on, and gives it up once it rests", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const log: string[] = [];
    const moves = [false, true, true, false, false];
    ticker.register(() => (log.push("pass"), true));
    ticker.register(() => (log.push("apart"), moves.shift() ?? false), "apart");
    // It rests in the first pass, moves from the second (still in the pass's frame), has its own frame
    // from the third while it moves, rests in the fourth and is back in the pass's frame from the fifth.
    expect(display60(ticker, h, log, 260).slice(1, 9)).toEqual(["pass apart", "pass apart", "pass", "apart", "pass", "apart", "pass apart", "pass apart"]);
  });

  test("an \"apart\" frame's dt is the time since that lane last ran", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const log: string[] = [];
    ticker.register(() => (log.push("pass"), true));
    ticker.register((dt) => (log.push(`apart ${Math.round(dt * 3000)}`), true), "apart");
    // In units of 1/3000 s: the lane ran in the first pass's frame (1033 ms), moved, and its own frame
    // came 50 ms later, after the second pass; from then on 1/30 s apart.
    expect(display60(ticker, h, log, 200).slice(3, 7)).toEqual(["apart 150", "pass", "apart 100", "pass"]);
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

  test("the ticker idles once every lane rests, with no frame or timer left, and a delivery starts it again", () => {
    const h = host();
    const ticker = new LevelTicker(h.host);
    const log: string[] = [];
    let passMoves = 2;
    let apartMoves = 3;
    ticker.register(() => (log.push("pass"), passMoves-- > 0));
    ticker.register(() => (log.push("apart"), apartMoves-- > 0), "apart");
    const frames = display60(ticker, h, log, 1000);
    expect(frames.length).toBeLessThan(12);
    expect(h.frames).toHaveLength(0);
    let timers = 0;
    h.host.wait = () => void timers++;
    ticker.start();
    expect(h.frames).toHaveLength(1);
    expect(timers).toBe(0);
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
