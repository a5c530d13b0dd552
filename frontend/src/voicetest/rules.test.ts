import { expect, test } from "vitest";
import { barHeight, secondsLeft, stepOf, uncover, waveform } from "./rules";

test.each([
  [8, 0.99, 1],
  [8, 1, 0],
  [8, 0, 8],
  [10, 0.5, 5],
  [10, 0.501, 5],
  [10, 0.499, 6],
  [10, 1.2, 0],
])("%s s at progress %s shows %s", (secs, progress, want) => {
  expect(secondsLeft(secs, progress)).toBe(want);
});

test("each phase has its step; a phase the page does not know counts as recording's", () => {
  expect((["idle", "recording", "failed", "processing", "listening", "revealed", "other"] as const).map((p) => stepOf(p as never))).toEqual([1, 1, 1, 2, 3, 4, 1]);
});

test("the waveform is seeded by the card: fixed heights, within 0.15 and 1, different for each card", () => {
  // Computed by hand from r = sin(12.9898 n + 78.233 s) × 43758.5453, f = r − ⌊r⌋, e = 0.35 + 0.65 |sin(n / 4 + s)|.
  const r = Math.sin(78.233) * 43758.5453;
  expect(barHeight(0, 1)).toBeCloseTo(0.15 + (r - Math.floor(r)) * 0.85 * (0.35 + 0.65 * Math.abs(Math.sin(1))), 12);
  const cards = [0, 1, 2].map(waveform);
  for (const bars of cards) {
    expect(bars).toHaveLength(36);
    for (const h of bars) expect(h >= 0.15 && h <= 1).toBe(true);
  }
  expect(cards[0]).toEqual(waveform(0));
  expect(cards[0]).not.toEqual(cards[1]);
  expect(Math.max(...cards[0]) - Math.min(...cards[0])).toBeGreaterThan(0.3);
});

test("playback uncovers by frame time over the recording's length, up to 1, and is 0 while not playing", () => {
  let shown = 0;
  for (let k = 0; k < 5; k++) shown = uncover(shown, true, 0.1, 10);
  expect(shown).toBeCloseTo(0.05, 12);
  for (let k = 0; k < 200; k++) shown = uncover(shown, true, 0.1, 10);
  expect(shown).toBe(1);
  expect(uncover(0.4, false, 0.1, 10)).toBe(0);
});
