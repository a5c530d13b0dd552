import { describe, expect, test } from "vitest";
import {
  cornerOf,
  evenGrid,
  focusKey,
  layoutStage,
  nextCallOrder,
  selfViewRect,
  stageMode,
  stepSpeaker,
  stripFor,
  stripSlots,
  type StageInput,
  type StageItem,
} from "./layout";

const round = (n: number) => Math.round(n * 10) / 10;

describe("even grid", () => {
  test.each([
    // n, W, H, cols, rows, tile width, tiles per row
    [1, 1000, 600, 1, 1, 1000, [1]],
    [2, 1000, 600, 2, 1, 494, [2]],
    [3, 1200, 500, 3, 1, 392, [3]],
    [3, 1000, 500, 2, 2, 433.8, [2, 1]],
    [4, 1200, 700, 2, 2, 594, [2, 2]],
    [5, 1200, 700, 3, 2, 392, [3, 2]],
    [9, 1200, 700, 3, 3, 392, [3, 3, 3]],
    [4, 1280, 720, 2, 2, 629.3, [2, 2]],
    [9, 1280, 720, 3, 3, 412.4, [3, 3, 3]],
  ])("%i tiles in %i × %i: %i columns, %i rows, %f wide", (n, W, H, cols, rows, w, perRow) => {
    const g = evenGrid(n, W, H)!;
    expect([g.cols, g.rows, round(g.w)]).toEqual([cols, rows, w]);
    expect(g.h).toBeCloseTo((g.w * 9) / 16, 6);
    const ys = [...new Set(g.rects.map((r) => round(r.y)))];
    expect(ys.map((y) => g.rects.filter((r) => round(r.y) === y).length)).toEqual(perRow);
    // Every row is centred horizontally, the block vertically.
    for (const y of ys) {
      const row = g.rects.filter((r) => round(r.y) === y);
      const left = row[0].x;
      const right = W - (row[row.length - 1].x + row[row.length - 1].w);
      expect(left).toBeCloseTo(right, 6);
    }
    const bottom = g.rects[g.rects.length - 1].y + g.h;
    expect(g.rects[0].y).toBeCloseTo(H - bottom, 6);
  });

  test("the last row of five is centred under the three above", () => {
    const g = evenGrid(5, 1200, 700)!;
    expect(round(g.rects[3].x)).toBe(round((1200 - (2 * 392 + 12)) / 2));
    expect(g.rects[4].x - g.rects[3].x).toBeCloseTo(392 + 12, 6);
  });

  test.each([
    [0, 1000, 600],
    [3, 0, 600],
    [3, 1000, -1],
  ])("no grid for %i tiles in %i × %i", (n, W, H) => {
    expect(evenGrid(n, W, H)).toBeNull();
  });

  test("a tiny area gives zero-width tiles, never negative ones", () => {
    expect(evenGrid(4, 10, 10)!.w).toBe(0);
  });
});

describe("self view", () => {
  test.each([
    [1000, 600, "br", { x: 1000 - 220 - 12, y: 600 - 123.75 - 12, w: 220, h: 123.75 }],
    [400, 600, "tl", { x: 12, y: 12, w: 140, h: 78.75 }],
    [2000, 900, "tr", { x: 2000 - 300 - 12, y: 12, w: 300, h: 168.75 }],
  ] as const)("in %i × %i at %s", (W, H, corner, rect) => {
    expect(selfViewRect(W, H, corner)).toEqual(rect);
  });

  test.each([
    [{ x: 10, y: 10, w: 100, h: 50 }, "tl"],
    [{ x: 900, y: 10, w: 100, h: 50 }, "tr"],
    [{ x: 10, y: 500, w: 100, h: 50 }, "bl"],
    [{ x: 600, y: 400, w: 100, h: 50 }, "br"],
  ] as const)("a tile dropped at %j goes to %s", (r, corner) => {
    expect(cornerOf(r, 1000, 600)).toBe(corner);
  });
});

test.each([
  ["auto", false, false, "grid"],
  ["auto", false, true, "focus"],
  ["grid", false, true, "grid"],
  ["grid", true, false, "focus"],
  ["speaker", false, false, "focus"],
] as const)("layout %s, pinned %s, watching %s: %s", (pref, pinned, watching, mode) => {
  expect(stageMode(pref, pinned, watching)).toBe(mode);
});

test("call order keeps places, appends newcomers by id and puts me first", () => {
  expect(nextCallOrder([], [7, 3, 1, 5], 1)).toEqual([1, 3, 5, 7]);
  expect(nextCallOrder([1, 5, 3], [3, 9, 1, 2, 5], 1)).toEqual([1, 5, 3, 2, 9]);
  expect(nextCallOrder([1, 5, 3], [3, 5], 1)).toEqual([5, 3]);
  expect(nextCallOrder([5, 3], [3, 5, 1], 1)).toEqual([1, 5, 3]);
});

describe("active speaker", () => {
  test("holds for 1.5 s, stays through silence, and retries a change that came early", () => {
    let hold = { id: null as number | null, changedAt: -Infinity };
    const step = (speaking: number[], now: number) => {
      const r = stepSpeaker(hold, speaking, now);
      hold = r.hold;
      return r.retryIn;
    };
    expect(step([2], 0)).toBeNull();
    expect(hold.id).toBe(2);
    // Two people alternating every half second: at most one change per 1.5 s.
    expect(step([3], 500)).toBe(1000);
    expect(hold.id).toBe(2);
    expect(step([2], 1000)).toBeNull();
    expect(step([3], 1500)).toBeNull();
    expect(hold).toEqual({ id: 3, changedAt: 1500 });
    expect(step([], 5000)).toBeNull();
    expect(hold.id).toBe(3);
    expect(step([4, 2], 5000)).toBeNull();
    expect(hold.id).toBe(4);
  });
});

describe("strip", () => {
  test.each([
    [1200, 700, "right", 240, { x: 960, y: 36, w: 240, h: 664 }],
    [600, 800, "bottom", 160, { x: 40, y: 640, w: 560, h: 160 }],
    [500, 300, "right", 160, { x: 340, y: 36, w: 160, h: 264 }],
    [2000, 1000, "right", 300, { x: 1700, y: 36, w: 300, h: 964 }],
    [400, 2000, "bottom", 168, { x: 40, y: 1832, w: 360, h: 168 }],
  ] as const)("a %i × %i stage: %s strip of %i", (W, H, side, size, area) => {
    expect(stripFor(W, H)).toEqual({ side, size, area });
  });

  test("slots grow to take one more tile when that keeps 0.8 of their length", () => {
    // Right strip 240 wide, 664 long: natural length 135, k = 4 (4·135 + 3·8 = 564).
    const strip = stripFor(1200, 700);
    expect(stripSlots(strip, 4).slots.map((s) => s.h)).toEqual([135, 135, 135, 135]);
    // Five: (664 − 32) / 5 = 126.4 ≥ 108, so five slots of 126.4.
    const five = stripSlots(strip, 5);
    expect(five.slots.length).toBe(5);
    expect(five.overflow).toBe(false);
    expect(five.slots[0].h).toBeCloseTo(126.4, 6);
    // Eight: still 126.4 long slots, five fit, the last is the overflow.
    const eight = stripSlots(strip, 8);
    expect([eight.slots.length, eight.shown, eight.overflow]).toEqual([5, 4, true]);
  });

  test("eight others in a short right strip: four slots of 110 px, the last the overflow", () => {
    // Size 200, natural length 112.5, strip 464 long: 3 fit; 4 at 110 px are at least 0.8 × 112.5.
    const r = stripSlots(stripFor(1000, 500), 8);
    expect(r.slots.map((s) => round(s.h))).toEqual([110, 110, 110, 110]);
    expect([r.shown, r.overflow]).toEqual([3, true]);
  });

  test("enlargement is refused below 0.8 of the natural length", () => {
    // Strip 364 long, natural 112.5: 3 fit; 4 would be 85 px, below 90.
    const r = stripSlots(stripFor(1000, 400), 5);
    expect(r.slots.map((s) => s.h)).toEqual([112.5, 112.5, 112.5]);
    expect([r.shown, r.overflow]).toEqual([2, true]);
  });

  test("slots are centred along the strip, 8 px apart", () => {
    const strip = stripFor(1200, 700);
    const { slots } = stripSlots(strip, 2);
    const top = slots[0].y - 36;
    const bottom = 664 - (slots[1].y - 36 + slots[1].h);
    expect(top).toBeCloseTo(bottom, 6);
    expect(slots[1].y - (slots[0].y + slots[0].h)).toBe(8);
  });

  // A strip enlarged to take one more slot holds exactly that many, however the division rounds.
  test.each([
    [1200, 700, 8, 5, 4],
    [1000, 500, 8, 4, 3],
    // The tile area of a 1040 × 782 window: (582 + 8) / (534 / 7 + 8) falls just short of 7.
    [744, 618, 11, 7, 6],
    [744, 618, 7, 7, 7],
    [1000, 400, 5, 3, 2],
  ])("a %i × %i stage with %i in the strip: %i slots, %i of them people", (W, H, count, slots, shown) => {
    const r = stripSlots(stripFor(W, H), count);
    expect([r.slots.length, r.shown, r.overflow]).toEqual([slots, shown, shown < count]);
  });

  test("a strip too short for one tile still has one slot", () => {
    const { slots, shown, overflow } = stripSlots({ side: "right", size: 160, area: { x: 0, y: 36, w: 160, h: 40 } }, 3);
    expect([slots.length, shown, overflow]).toEqual([1, 0, true]);
  });
});

const person = (id: number, me = false, video = false): StageItem => ({ key: String(id), user: id, isMe: me, video });
const screen: StageItem = { key: "screen", user: null, isMe: false, video: true };
const base = (over: Partial<StageInput>): StageInput => ({
  W: 1200,
  H: 700,
  items: [],
  mode: "grid",
  focus: null,
  screen: false,
  people: 0,
  selfHidden: false,
  selfMinimized: false,
  corner: "br",
  onlyVideo: false,
  ...over,
});

describe("stage layout", () => {
  test("two people: the other fills the grid, the user floats in the corner", () => {
    const l = layoutStage(base({ items: [person(1, true), person(2)], people: 2 }));
    expect(l.tiles[1].rect).toEqual(evenGrid(1, 1200, 700)!.rects[0]);
    expect(l.tiles[0]).toMatchObject({ floating: true, raised: true, rect: selfViewRect(1200, 700, "br") });
    const minimized = layoutStage(base({ items: [person(1, true), person(2)], people: 2, selfMinimized: true }));
    expect(minimized.tiles[0].hidden).toBe(true);
  });

  test("two people with the self view hidden: one tile, nothing floats", () => {
    const l = layoutStage(base({ items: [person(2)], people: 2, selfHidden: true }));
    expect(l.tiles.map((t) => [t.key, t.floating])).toEqual([["2", false]]);
  });

  test("a watched screen with two people is a grid of three, not one-to-one", () => {
    const l = layoutStage(base({ items: [screen, person(1, true), person(2)], people: 2, screen: true }));
    expect(l.tiles.every((t) => !t.floating)).toBe(true);
    expect(l.tiles.length).toBe(3);
  });

  test("focus mode: focus tile beside a right strip, overflow for the rest", () => {
    const items = [person(1, true), ...[2, 3, 4, 5, 6, 7, 8, 9, 10].map((id) => person(id))];
    const l = layoutStage(base({ items, mode: "focus", focus: "3", people: 10 }));
    const focus = l.tiles.find((t) => t.key === "3")!;
    expect(focus).toMatchObject({ fit: "contain", rect: { x: 0, y: 0, w: 1200 - 240 - 12, h: 700 } });
    expect(l.overflow!.keys).toEqual(["6", "7", "8", "9", "10"]);
    expect(l.tiles.filter((t) => t.key !== "3" && !t.hidden).map((t) => t.key)).toEqual(["1", "2", "4", "5"]);
    for (const t of l.tiles.filter((t) => t.hidden)) expect(t.rect).toEqual(l.overflow!.rect);
  });

  test("focus mode alone fills the stage; a screen focus tile is big", () => {
    const l = layoutStage(base({ items: [screen], mode: "focus", focus: "screen", screen: true, people: 1 }));
    expect(l.tiles[0]).toMatchObject({ big: true, rect: { x: 0, y: 0, w: 1200, h: 700 } });
    expect(l.strip).toBeNull();
  });

  test("only video: people without camera leave the strip, which then says so", () => {
    const items = [person(1, true), person(2), person(3)];
    const l = layoutStage(base({ items, mode: "focus", focus: "2", people: 3, onlyVideo: true }));
    expect(l.noVideoInStrip).toBe(true);
    expect(l.tiles.filter((t) => !t.hidden).map((t) => t.key)).toEqual(["2"]);
    const withCam = layoutStage(base({ items: [person(1, true), person(2), person(3, false, true)], mode: "focus", focus: "2", people: 3, onlyVideo: true }));
    expect(withCam.tiles.filter((t) => !t.hidden).map((t) => t.key)).toEqual(["2", "3"]);
  });

  test("a bottom strip in a tall stage", () => {
    const l = layoutStage(base({ W: 600, H: 800, items: [person(1, true), person(2)], mode: "focus", focus: "2", people: 2 }));
    expect(l.strip!.side).toBe("bottom");
    expect(l.tiles[1].rect).toEqual({ x: 0, y: 0, w: 600, h: 800 - 160 - 12 });
  });
});

test.each([
  [[screen, person(1, true), person(2)], null, 2, "screen"],
  [[screen, person(1, true), person(2)], "2", 2, "2"],
  [[person(1, true), person(2), person(3)], null, 3, "3"],
  [[person(1, true), person(2), person(3)], null, 9, "2"],
  [[person(1, true)], null, null, "1"],
  [[person(1, true), person(2)], "7", null, "1"],
] as const)("focus of %j with pin %s and speaker %s is %s", (items, pin, active, key) => {
  expect(focusKey(items, pin, active)).toBe(key);
});
