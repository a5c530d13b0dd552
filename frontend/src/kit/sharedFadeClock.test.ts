// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { SharedFadeClock, STEPPED_FADE_ATTRIBUTE, paceFadingChange, stepMarkedFades } from "./sharedFadeClock";

// A stand-in for a CSS transition: its play state, time and end, and the times the clock set.
class FakeFade {
  playState: AnimationPlayState = "running";
  times: number[] = [];
  finished = false;
  readonly effect: { getComputedTiming: () => { endTime: number } };
  private time: number;
  constructor(
    at: number,
    end: number,
    readonly transitionProperty = "opacity",
  ) {
    this.time = at;
    this.effect = { getComputedTiming: () => ({ endTime: end }) };
  }
  get currentTime() {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.times.push(t);
  }
  pause() {
    this.playState = "paused";
  }
  finish() {
    this.finished = true;
    this.playState = "finished";
  }
}
const asAnimation = (f: FakeFade) => f as unknown as Animation;

beforeEach(() => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] }));
afterEach(() => vi.useRealTimers());

test("fades started apart move on together at each tick, along their own time, and finish at their end", () => {
  const clock = new SharedFadeClock(10);
  const a = new FakeFade(0, 300);
  clock.add(asAnimation(a));
  vi.advanceTimersByTime(40);
  // The second starts 40 ms later, 20 ms into its own transition (the engine ran a frame of it).
  const b = new FakeFade(20, 450);
  clock.add(asAnimation(b));
  expect([a.playState, b.playState]).toEqual(["paused", "paused"]);
  vi.advanceTimersByTime(60);
  // One tick at 100 ms set both: each at its own time since it began.
  expect(a.times).toEqual([100]);
  expect(b.times).toEqual([80]);
  vi.advanceTimersByTime(200);
  expect(a.times).toEqual([100, 200]);
  expect(a.finished).toBe(true);
  expect(b.times).toEqual([80, 180, 280]);
  vi.advanceTimersByTime(200);
  expect(b.finished).toBe(true);
  expect(clock.size).toBe(0);
  // Nothing left: the clock stops ticking.
  expect(vi.getTimerCount()).toBe(0);
});

test("a fade whose rest shows no more ends at that tick; one that still shows goes on to its time", () => {
  // The clock asks about each fade once all have moved on; here what is left shows no more from 150 ms.
  const asked: number[][] = [];
  const fades = [new FakeFade(0, 450), new FakeFade(0, 450)];
  const clock = new SharedFadeClock(10, () => [], (a) => {
    asked.push(fades.map((f) => f.times.length));
    return a === asAnimation(fades[0]) && Number(a.currentTime) >= 150;
  });
  for (const f of fades) clock.add(asAnimation(f));
  vi.advanceTimersByTime(100);
  expect([fades[0].finished, fades[1].finished]).toEqual([false, false]);
  // Both were moved on before either was asked about.
  expect(asked).toEqual([
    [1, 1],
    [1, 1],
  ]);
  vi.advanceTimersByTime(100);
  expect(fades[0].times).toEqual([100, 200]);
  expect([fades[0].finished, clock.size]).toEqual([true, 1]);
  vi.advanceTimersByTime(300);
  expect(fades[1].times).toEqual([100, 200, 300, 400]);
  expect([fades[1].finished, vi.getTimerCount()]).toEqual([true, 0]);
});

test("a fade replaced by a later transition is let go; one already paused or added twice is left as it is", () => {
  const clock = new SharedFadeClock(10);
  const replaced = new FakeFade(0, 300);
  const paused = new FakeFade(0, 300);
  paused.playState = "paused";
  clock.add(asAnimation(replaced));
  clock.add(asAnimation(replaced));
  clock.add(asAnimation(paused));
  expect(clock.size).toBe(1);
  replaced.playState = "idle";
  vi.advanceTimersByTime(100);
  expect(replaced.times).toEqual([]);
  expect(clock.size).toBe(0);
  expect(vi.getTimerCount()).toBe(0);
});

test("only the transitions of marked elements, of the property that started, go on the clock", () => {
  const marked = document.createElement("div");
  marked.setAttribute(STEPPED_FADE_ATTRIBUTE, "");
  const plain = document.createElement("div");
  document.body.append(marked, plain);
  const opacity = new FakeFade(0, 300);
  const color = new FakeFade(0, 300, "color");
  const other = new FakeFade(0, 300);
  marked.getAnimations = () => [asAnimation(opacity), asAnimation(color)];
  plain.getAnimations = () => [asAnimation(other)];
  const stop = stepMarkedFades(document, 10);
  const run = (el: Element, property: string) => {
    const e = new Event("transitionrun", { bubbles: true }) as TransitionEvent;
    Object.defineProperty(e, "propertyName", { value: property });
    el.dispatchEvent(e);
  };
  run(marked, "opacity");
  run(plain, "opacity");
  expect([opacity.playState, color.playState, other.playState]).toEqual(["paused", "running", "running"]);
  stop();
  run(marked, "color");
  expect(color.playState).toBe("running");
  vi.advanceTimersByTime(300);
  expect(opacity.finished).toBe(true);
  marked.remove();
  plain.remove();
});

test("a change paced while the clock runs waits for its tick; the fades it starts go on from when it came", async () => {
  let started: FakeFade[] = [];
  const clock = new SharedFadeClock(10, () => started.map(asAnimation));
  const running = new FakeFade(0, 450);
  clock.add(asAnimation(running));
  vi.advanceTimersByTime(40);
  const changes: string[] = [];
  clock.pace(() => changes.push("first"));
  vi.advanceTimersByTime(20);
  clock.pace(() => changes.push("second"));
  expect(changes).toEqual([]);
  // The tick at 100 ms runs both, in order; the fade the page then draws is 60 ms on, as if begun at 40.
  const fresh = new FakeFade(0, 300);
  started = [fresh];
  vi.advanceTimersByTime(40);
  expect(changes).toEqual(["first", "second"]);
  expect(running.times).toEqual([100]);
  await Promise.resolve();
  expect(fresh.playState).toBe("paused");
  expect(fresh.times).toEqual([60]);
  vi.advanceTimersByTime(100);
  expect(fresh.times).toEqual([60, 160]);
  expect(running.times).toEqual([100, 200]);
});

test("with the clock at rest a paced change runs at once, and its fades start the clock", async () => {
  const fresh = new FakeFade(0, 300);
  const clock = new SharedFadeClock(10, () => [asAnimation(fresh)]);
  let ran = 0;
  clock.pace(() => ran++);
  expect(ran).toBe(1);
  await Promise.resolve();
  expect([fresh.playState, clock.size]).toEqual(["paused", 1]);
  vi.advanceTimersByTime(100);
  expect(fresh.times).toEqual([100]);
  // A fade the page reported itself as well (its transitionrun) is not taken twice.
  clock.add(asAnimation(fresh));
  expect(clock.size).toBe(1);
});

test("a fade over within a step (reduced motion's) is left running, and a change that starts only such fades leaves the clock at rest", async () => {
  const instant = new FakeFade(0, 0.001);
  const clock = new SharedFadeClock(10, () => [asAnimation(instant)]);
  const ran: number[] = [];
  clock.pace(() => ran.push(1));
  await Promise.resolve();
  clock.add(asAnimation(instant));
  expect([instant.playState, clock.size, vi.getTimerCount()]).toEqual(["running", 0, 0]);
  // The next change is not held for a tick either.
  clock.pace(() => ran.push(2));
  expect(ran).toEqual([1, 2]);
});


test("the page's changes wait for the clock of stepMarkedFades while its fades run, and run at once without it", () => {
  const marked = document.createElement("div");
  marked.setAttribute(STEPPED_FADE_ATTRIBUTE, "");
  document.body.append(marked);
  const fade = new FakeFade(0, 300);
  marked.getAnimations = () => [asAnimation(fade)];
  const ran: string[] = [];
  paceFadingChange(() => ran.push("no clock"));
  const stop = stepMarkedFades(document, 10);
  paceFadingChange(() => ran.push("clock at rest"));
  const e = new Event("transitionrun", { bubbles: true }) as TransitionEvent;
  Object.defineProperty(e, "propertyName", { value: "opacity" });
  marked.dispatchEvent(e);
  paceFadingChange(() => ran.push("on the tick"));
  expect(ran).toEqual(["no clock", "clock at rest"]);
  vi.advanceTimersByTime(100);
  expect(ran).toEqual(["no clock", "clock at rest", "on the tick"]);
  stop();
  paceFadingChange(() => ran.push("stopped"));
  expect(ran.at(-1)).toBe("stopped");
  vi.advanceTimersByTime(300);
  marked.remove();
});
