import { expect, test } from "vitest";
import { stripOrder, stripStep } from "./stripKeys";
import { tile, type PlacedTile } from "./layout";

const placed = (key: string, x: number, y: number, extra: Partial<PlacedTile> = {}): PlacedTile => tile(key, { x, y, w: 100, h: 56 }, extra);
const area = { x: 0, y: 0, w: 0, h: 0 };

test("the strip order runs along the strip and leaves out the focus tile and hidden tiles", () => {
  const tiles = [placed("screen", 0, 0, { big: true }), placed("4", 900, 200), placed("2", 900, 40), placed("3", 900, 120), placed("7", 900, 260, { hidden: true })];
  expect(stripOrder({ mode: "focus", tiles, strip: { side: "right", size: 160, area } }, "screen")).toEqual(["2", "3", "4"]);
  const bottom = [placed("1", 0, 0), placed("5", 300, 500), placed("6", 100, 500)];
  expect(stripOrder({ mode: "focus", tiles: bottom, strip: { side: "bottom", size: 90, area } }, "1")).toEqual(["6", "5"]);
  expect(stripOrder({ mode: "grid", tiles: bottom, strip: null }, null)).toEqual([]);
});

test.each([
  ["right", "b", "ArrowDown", "c"],
  ["right", "b", "ArrowUp", "a"],
  ["right", "a", "ArrowUp", null],
  ["right", "c", "ArrowDown", null],
  ["right", "b", "ArrowRight", null],
  ["bottom", "b", "ArrowRight", "c"],
  ["bottom", "b", "ArrowLeft", "a"],
  ["bottom", "b", "ArrowDown", null],
  ["bottom", "x", "ArrowRight", null],
] as const)("on a %s strip from %s, %s goes to %s", (side, from, key, to) => {
  expect(stripStep(["a", "b", "c"], side, from, key)).toBe(to);
});
