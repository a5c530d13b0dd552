// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { KEY_AGAIN_MS, NATIVE_CLASS, NATIVE_WAIT_MS, NativeTiles, colourComponents, type NativeEnv } from "./native";
import { insetOf, measurePlace } from "./place";
import type { NativeVideoLayout, NativeVideoNote, Place } from "../store/view";

let now = 0;
let frames: (() => void)[] = [];
let timers: { at: number; fn: () => void }[] = [];
let sent: NativeVideoLayout[] = [];
let replies: { resolve(): void; reject(e: Error): void }[] = [];
let autoReply = true;
let noteCb: ((n: NativeVideoNote) => void) | null = null;
let bg: [number, number, number] = [0, 0, 0];

// Each table gets its own log, so that the tables of earlier tests (still observing the document) log elsewhere.
function env(): NativeEnv {
  const log = sent;
  return {
    send(layout) {
      log.push(JSON.parse(JSON.stringify(layout)));
      return new Promise((resolve, reject) => {
        if (autoReply) resolve();
        else replies.push({ resolve, reject });
      });
    },
    onNote(cb) {
      noteCb = cb;
      return () => {};
    },
    now: () => now,
    frame: (cb) => void frames.push(cb),
    later: (fn, ms) => void timers.push({ at: now + ms, fn }),
    background: () => bg,
    doc: document,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** Runs animation frames 16 ms apart (and due timers) until none is requested or `max` ran; returns how many ran. */
async function runFrames(max = 200): Promise<number> {
  let n = 0;
  for (; n < max; n++) {
    await flush();
    for (const t of timers.filter((t) => t.at <= now)) {
      timers.splice(timers.indexOf(t), 1);
      t.fn();
    }
    if (frames.length === 0) break;
    const batch = frames;
    frames = [];
    for (const f of batch) f();
    now += 16;
  }
  await flush();
  return n;
}

function tile(user: number) {
  const el = document.createElement("div");
  document.body.append(el);
  const box = { x: 10 * user, y: 20, w: 160, h: 90 };
  const measure = (): Place => ({ user, rect: { ...box }, clip: { ...box }, radius: 8, fit: "cover", mirror: false, z: 0 });
  return { el, box, measure, notes: [] as boolean[] };
}

beforeEach(() => {
  now = 0;
  frames = [];
  timers = [];
  sent = [];
  replies = [];
  autoReply = true;
  bg = [0, 0, 0];
  document.body.innerHTML = "";
  document.documentElement.className = "";
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

test("registering sends the tile with the background once, then nothing while it holds still; moves send only the moved tile", async () => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  const b = tile(2);
  nt.register(1, a.el, a.measure, (s) => a.notes.push(s));
  nt.register(2, b.el, b.measure, (s) => b.notes.push(s));
  await runFrames();
  expect(sent).toHaveLength(1);
  expect(sent[0].bg).toEqual([0, 0, 0]);
  expect(sent[0].place!.map((p) => p.user)).toEqual([1, 2]);
  expect(sent[0].remove).toEqual([]);
  expect(document.documentElement.classList.contains(NATIVE_CLASS)).toBe(true);

  // Stillness: passes find nothing to send.
  nt.schedule();
  nt.schedule();
  await runFrames();
  expect(sent).toHaveLength(1);

  b.box.x += 40;
  nt.schedule();
  await runFrames();
  expect(sent).toHaveLength(2);
  expect(sent[1]).toEqual({ bg: null, place: [b.measure()], remove: [] });
});

test("the watch follows tiles frame by frame for 700 ms after a register or a moving transition, and then stops", async () => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  nt.register(1, a.el, a.measure, () => {});
  const passes = await runFrames();
  expect(passes).toBeGreaterThanOrEqual(700 / 16);
  expect(passes).toBeLessThan(700 / 16 + 3);

  const before = now;
  const ev = new Event("transitionstart", { bubbles: true });
  Object.assign(ev, { propertyName: "opacity" });
  a.el.dispatchEvent(ev);
  expect(frames).toHaveLength(0);
  const move = new Event("transitionstart", { bubbles: true });
  Object.assign(move, { propertyName: "left" });
  a.el.parentElement!.dispatchEvent(move);
  await runFrames();
  expect(now - before).toBeGreaterThanOrEqual(700);
});

test("unregistering sends a removal; the root loses its class once no tile is left", async () => {
  const nt = new NativeTiles(env());
  const a = tile(3);
  const off = nt.register(3, a.el, a.measure, () => {});
  await runFrames();
  off();
  off();
  await runFrames();
  expect(sent.at(-1)).toEqual({ bg: null, place: [], remove: [3] });
  expect(sent.filter((s) => s.remove!.length > 0)).toHaveLength(1);
  expect(document.documentElement.classList.contains(NATIVE_CLASS)).toBe(false);
});

test("a stale unregistration of a replaced element removes nothing", async () => {
  const nt = new NativeTiles(env());
  const a = tile(3);
  const b = tile(3);
  const offA = nt.register(3, a.el, a.measure, () => {});
  nt.register(3, b.el, b.measure, () => {});
  offA();
  await runFrames();
  expect(sent.flatMap((s) => s.remove)).toEqual([]);
});

test("a failed message is sent again 500 ms later with everything it carried", async () => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  const b = tile(2);
  nt.register(1, a.el, a.measure, () => {});
  const offB = nt.register(2, b.el, b.measure, () => {});
  await runFrames();
  autoReply = false;
  offB();
  a.box.y = 50;
  nt.schedule();
  frames.shift()!();
  expect(sent.at(-1)).toEqual({ bg: null, place: [a.measure()], remove: [2] });
  const failedAt = now;
  replies.shift()!.reject(new Error("busy, try again"));
  await flush();
  expect(console.warn).toHaveBeenCalledWith("native video layout", expect.any(Error));
  autoReply = true;
  await runFrames(5);
  expect(sent).toHaveLength(2);
  now = failedAt + 500;
  await runFrames();
  expect(sent).toHaveLength(3);
  expect(sent[2]).toEqual({ bg: null, place: [a.measure()], remove: [2] });
});

test("a theme change sends the new background once in the next pass", async () => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  nt.register(1, a.el, a.measure, () => {});
  await runFrames();
  bg = [1, 1, 1];
  document.documentElement.setAttribute("data-theme", "light");
  await flush();
  await runFrames();
  expect(sent.map((s) => s.bg)).toEqual([[0, 0, 0], [1, 1, 1]]);
  expect(sent[1].place).toEqual([]);
});

test("notes reach the registered tile of their user only", async () => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  nt.register(1, a.el, a.measure, (s) => a.notes.push(s));
  noteCb!({ user: 1, shown: true });
  noteCb!({ user: 9, shown: false });
  noteCb!({ user: 1, shown: false });
  expect(a.notes).toEqual([true, false]);
});

// The shell keeps a tile whose removal never went out, and says once that it shows: a remount in one
// frame (the stage laid out anew as someone joins) must not leave the new tile waiting for that note.
test.each([
  ["unregistered, then registered again before the next pass", false],
  ["registered anew over a live registration", true],
])("a tile %s is told at once that it shows", async (_name, overLive) => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  nt.register(1, a.el, a.measure, (s) => a.notes.push(s));
  await runFrames();
  noteCb!({ user: 1, shown: true });
  const b = tile(1);
  if (!overLive) nt.register(1, a.el, a.measure, () => {})();
  nt.register(1, b.el, b.measure, (s) => b.notes.push(s));
  await runFrames();
  expect(sent.flatMap((s) => s.remove)).toEqual([]);
  expect(b.notes).toEqual([true]);

  // Once the removal has gone out the shell starts the tile afresh: the next one waits for its note.
  nt.register(1, b.el, b.measure, () => {})();
  await runFrames();
  const c = tile(1);
  nt.register(1, c.el, c.measure, (s) => c.notes.push(s));
  await runFrames();
  expect(sent.flatMap((s) => s.remove)).toEqual([1]);
  expect(c.notes).toEqual([]);
});

test("a tile that hears nothing asks for a key frame every second, then takes the page's decoding; a note ends the wait", async () => {
  const nt = new NativeTiles(env());
  const a = tile(1);
  const b = tile(2);
  let asked = 0;
  let askedB = 0;
  nt.register(1, a.el, a.measure, (s) => a.notes.push(s), () => asked++);
  nt.register(2, b.el, b.measure, (s) => b.notes.push(s), () => askedB++);
  await runFrames();
  const start = now;
  const advance = async (to: number) => {
    while (now < to) {
      now = Math.min(to, now + KEY_AGAIN_MS);
      await runFrames();
    }
  };
  await advance(start + 2 * KEY_AGAIN_MS + 1);
  noteCb!({ user: 2, shown: true });
  expect(a.notes).toEqual([]);
  await advance(start + NATIVE_WAIT_MS + KEY_AGAIN_MS);
  expect(a.notes).toEqual([false]);
  expect(asked).toBeGreaterThanOrEqual(NATIVE_WAIT_MS / KEY_AGAIN_MS - 2);
  expect(b.notes).toEqual([true]);
  expect(askedB).toBeLessThanOrEqual(2);
  const after = asked;
  await advance(now + 3 * KEY_AGAIN_MS);
  expect(asked).toBe(after);
  expect(console.warn).toHaveBeenCalledWith(expect.stringContaining("the tile of 1 was not shown"));
});

test.each([
  ["#ffffff", [1, 1, 1]],
  ["#1b1d22", [0x1b / 255, 0x1d / 255, 0x22 / 255]],
  ["rgba(0, 51, 255, 0.5)", [0, 0.2, 1]],
  ["rgb(0 51 255)", [0, 0.2, 1]],
  ["transparent", null],
  ["", null],
])("the background of %s", (text, want) => {
  expect(colourComponents(text)).toEqual(want);
});

test("measuring: the box inside the borders, the frame's inset clip, radius less the border, and the frame's stacking level", () => {
  const frame = document.createElement("div");
  frame.setAttribute("data-tile", "4");
  frame.style.clipPath = "inset(0px 30px 0px 0px)";
  frame.style.zIndex = "10";
  frame.style.borderTopLeftRadius = "12px";
  frame.style.borderLeftWidth = "2px";
  frame.style.borderStyle = "solid";
  const el = document.createElement("div");
  el.style.borderLeftWidth = "3px";
  el.style.borderTopWidth = "3px";
  el.style.borderStyle = "solid";
  frame.append(el);
  document.body.append(frame);
  frame.getBoundingClientRect = () => ({ left: 100, top: 50, width: 200, height: 100, right: 300, bottom: 150, x: 100, y: 50, toJSON() {} });
  el.getBoundingClientRect = () => ({ left: 100.004, top: 50, width: 200, height: 100, right: 300, bottom: 150, x: 100, y: 50, toJSON() {} });
  const p = measurePlace(el, 4, "contain", true);
  expect(p).toEqual({
    user: 4,
    rect: { x: 103, y: 53, w: 194, h: 94 },
    clip: { x: 103, y: 53, w: 167, h: 94 },
    radius: 10,
    fit: "contain",
    mirror: true,
    z: 10,
  });
  el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 6, height: 100, right: 6, bottom: 100, x: 0, y: 0, toJSON() {} });
  expect(measurePlace(el, 4, "cover", false)).toEqual({ user: 4, rect: { x: 0, y: 0, w: 0, h: 0 }, clip: { x: 0, y: 0, w: 0, h: 0 }, radius: 0, fit: "cover", mirror: false, z: 0 });
});

test.each([
  ["inset(1px 2px 3px 4px)", { top: 1, right: 2, bottom: 3, left: 4 }],
  ["inset(1px 2px 3px)", null],
  ["inset(10% 0px 0px 0px)", null],
  ["circle(5px)", null],
])("the clip path %s", (text, want) => {
  expect(insetOf(text)).toEqual(want);
});
