import { expect, test } from "vitest";
import { HALF_LEVEL, levelsLeft } from "./fadeRemainder";

test("what is left of a fade is its largest channel's difference in 8-bit levels", () => {
  const cases: [now: string, end: string, left: number | null][] = [
    // A tile's tint, 8 % at its end: 97.6 % of the way leaves under half a level.
    ["0.078", "0.08", 0.51],
    ["0.0781", "0.08", 0.4845],
    ["1", "0", 255],
    ["0.998", "1", 0.51],
    // Colours: the largest of red, green, blue and alpha, as engines serialise them.
    ["rgb(8, 117, 47)", "rgb(8, 117, 47)", 0],
    ["rgb(10.4, 117, 47)", "rgb(8, 117, 47)", 2.4],
    ["rgba(0, 0, 0, 0.5)", "rgb(0, 0, 0)", 127.5],
    ["rgb(8 117 47 / 0.5)", "rgba(8, 117, 47, 0.5)", 0],
    // Values it cannot read are never taken as ended.
    ["oklch(0.5 0.1 140)", "rgb(8, 117, 47)", null],
    ["rgb(8, 117)", "rgb(8, 117, 47)", null],
    ["auto", "0", null],
    ["0.5", "rgb(0, 0, 0)", null],
    ["", "1", null],
  ];
  for (const [now, end, left] of cases) {
    const got = levelsLeft(now, end);
    if (left === null) expect(got, `${now} -> ${end}`).toBeNull();
    else expect(got, `${now} -> ${end}`).toBeCloseTo(left, 3);
  }
  expect(levelsLeft("0.0781", "0.08")! < HALF_LEVEL).toBe(true);
  expect(levelsLeft("0.078", "0.08")! < HALF_LEVEL).toBe(false);
});
