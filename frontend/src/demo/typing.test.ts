import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { fakeClock } from "../test/demo-clock";
import { startDemoServer } from "./start";
import { GENEL } from "./dataset";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-10T12:00:00Z"));
});
afterEach(() => vi.useRealTimers());

function connected(query: string, seed: number) {
  const s = startDemoServer(new URLSearchParams(query), fakeClock(seed));
  s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
  vi.advanceTimersByTime(1100);
  s.dispatch({ type: "openText", channelId: GENEL });
  vi.advanceTimersByTime(700);
  return s;
}

test("with typing=2 the first two other people type in genel all the time", () => {
  const s = connected("typing=2", 1);
  vi.advanceTimersByTime(30_000);
  expect(s.view.typing).toEqual([102, 103]);
});

test("bursts of up to four others come and go and end in messages", () => {
  const s = connected("", 5);
  const seen: number[][] = [];
  s.onState((v) => {
    if (seen.length === 0 || seen[seen.length - 1].join() !== v.typing.join()) seen.push([...v.typing]);
  });
  const lines = s.view.chat.length;
  vi.advanceTimersByTime(120_000);
  const bursts = seen.filter((t) => t.length > 0);
  expect(bursts.length).toBeGreaterThan(2);
  expect(bursts.every((t) => t.length <= 4 && t.every((p) => p > 101))).toBe(true);
  expect(seen.some((t) => t.length === 0)).toBe(true);
  expect(s.view.chat.length).toBeGreaterThan(lines);
});
