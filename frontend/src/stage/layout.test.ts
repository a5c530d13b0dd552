import { describe, expect, test } from "vitest";
import { SpeakerHold, cornerOf, evenGrid, focusLayout, nextCallOrder, selfViewRect } from "./layout";

const round = (x: number) => Math.round(x * 10) / 10;

describe("even grid", () => {
  test.each([
    [3, 1200, 500, 3, 1, 392],
    [3, 1000, 500, 2, 2, 433.8],
    [5, 1200, 700, 3, 2, 392],
    [2, 1000, 600, 2, 1, 494],
    [1, 1000, 600, 1, 1, 1000],
    [4, 1280, 720, 2, 2, 629.3],
    [9, 1280, 720, 3, 3, 412.4],
  ])("%i tiles in %i × %i: %i columns, %i rows, %f px", (n, W, H, cols, rows, w) => {
    const g = evenGrid(n, W, H)!;
    expect([g.cols, g.rows, round(g.w)]).toEqual([cols, rows, w]);
    expect(g.rects).toHaveLength(n);
  });

  test("rows are centred, the last row holds the rest", () => {
    const g = evenGrid(3, 1000, 500)!;
    const [a, b, c] = g.rects;
    expect(a.y).toBe(b.y);
    expect(round(c.x + c.w / 2)).toBe(500);
    expect(round(g.rects[0].y)).toBe(round((500 - (2 * g.h + 12)) / 2));
  });

  test("no grid without tiles or room", () => {
    expect([evenGrid(0, 100, 100), evenGrid(2, 0, 100), evenGrid(2, 100, -1)]).toEqual([null, null, null]);
  });
});

describe("self view", () => {
  test.each([
    [1000, 600, "br", { x: 1000 - 220 - 12, y: 600 - 123.75 - 12, w: 220, h: 123.75 }],
    [400, 600, "tl", { x: 12, y: 12, w: 140, h: 78.75 }],
    [2000, 900, "tr", { x: 2000 - 300 - 12, y: 12, w: 300, h: 168.75 }],
  ] as const)("%i × %i at %s", (W, H, corner, rect) => {
    expect(selfViewRect(W, H, corner)).toEqual(rect);
  });

  test("the corner is the quarter holding the centre", () => {
    expect([cornerOf(10, 10, 100, 100), cornerOf(60, 10, 100, 100), cornerOf(10, 60, 100, 100), cornerOf(60, 60, 100, 100)]).toEqual(["tl", "tr", "bl", "br"]);
  });
});

describe("focus layout", () => {
  test("a wide stage: a right strip of 0.2 × width, tiles 16:9, centred", () => {
    const f = focusLayout(3, 1200, 700);
    expect(f.side).toBe("right");
    expect(f.focus).toEqual({ x: 0, y: 0, w: 1200 - 240 - 12, h: 700 });
    expect(f.strip).toEqual({ x: 960, y: 36, w: 240, h: 664 });
    expect(f.slots.map((s) => [s.w, s.h])).toEqual([[240, 135], [240, 135], [240, 135]]);
    const mid = (f.slots[0].y + f.slots[2].y + f.slots[2].h) / 2;
    expect(mid).toBeCloseTo(36 + 664 / 2);
    expect(f.overflow).toBe(0);
  });

  test("a tall stage (600 × 800): the strip runs along the bottom", () => {
    const f = focusLayout(2, 600, 800);
    expect([f.side, f.strip]).toEqual(["bottom", { x: 40, y: 800 - 160, w: 560, h: 160 }]);
    expect(f.focus.h).toBe(800 - 160 - 12);
  });

  test("without others the focus tile fills the stage", () => {
    expect(focusLayout(0, 900, 500)).toMatchObject({ focus: { x: 0, y: 0, w: 900, h: 500 }, strip: null, slots: [] });
  });

  test("eight others in a short right strip: the last slot is the overflow", () => {
    const f = focusLayout(8, 1000, 500);
    // size 200, natural length 112.5, strip 464 long: 3 fit; 4 at 110 px each are at least 0.8 × 112.5.
    expect(f.slots).toHaveLength(4);
    expect(round(f.slots[0].h)).toBe(110);
    expect(f.overflow).toBe(5);
  });

  test("enlargement is refused below 0.8 of the natural length", () => {
    const f = focusLayout(5, 1000, 400);
    // strip 364 long, natural 112.5: 3 fit; 4 would be 85 px, below 90.
    expect(f.slots.map((s) => s.h)).toEqual([112.5, 112.5, 112.5]);
    expect(f.overflow).toBe(3);
  });
});

describe("call order", () => {
  test("known people keep their places, newcomers follow by id, the user comes first", () => {
    expect(nextCallOrder([], [4, 2, 1, 3], 1)).toEqual([1, 2, 3, 4]);
    expect(nextCallOrder([1, 4, 2], [2, 9, 4, 1, 7], 1)).toEqual([1, 4, 2, 7, 9]);
    expect(nextCallOrder([1, 4, 2], [4, 2], 1)).toEqual([4, 2]);
  });
});

describe("speaker hold", () => {
  test("two people alternating every half second: the focus changes at most every 1.5 s", () => {
    const hold = new SpeakerHold();
    const seen: (number | null)[] = [];
    for (let t = 0; t <= 6000; t += 500) seen.push(hold.update([t % 1000 === 0 ? 2 : 3], t).active);
    expect(seen).toEqual([2, 2, 2, 3, 3, 3, 2, 2, 2, 3, 3, 3, 2]);
  });

  test("quiet keeps the last speaker; a due change reports when to retry", () => {
    const hold = new SpeakerHold();
    hold.update([2], 0);
    expect(hold.update([], 5000).active).toBe(2);
    hold.update([3], 5000);
    expect(hold.update([4], 5600)).toEqual({ active: 3, retryAt: 6500 });
    expect(hold.update([4], 6500).active).toBe(4);
  });
});
