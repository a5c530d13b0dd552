import { afterEach, describe, expect, test } from "vitest";
import { pauseStatus, pauseUntil } from "./pause";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

const utc = (y: number, mo: number, d: number, h: number, mi = 0, s = 0) => Date.UTC(y, mo - 1, d, h, mi, s);

describe("until", () => {
  test.each([
    // zone, now (UTC), choice, until (UTC)
    ["Europe/Berlin", utc(2026, 6, 10, 21, 59, 0), "morning", utc(2026, 6, 11, 6)], // 23:59 local
    ["Europe/Berlin", utc(2026, 3, 28, 22, 59, 30), "morning", utc(2026, 3, 29, 6)], // the night the clocks go forward
    ["Europe/Berlin", utc(2026, 10, 24, 21, 59), "morning", utc(2026, 10, 25, 7)], // the night they go back
    ["Europe/Berlin", utc(2026, 6, 10, 5, 0), "morning", utc(2026, 6, 11, 6)], // 07:00: still tomorrow, not today
    ["America/New_York", utc(2026, 3, 8, 4, 59), "morning", utc(2026, 3, 8, 12)], // 23:59 EST, 08:00 EDT
    ["Asia/Kolkata", utc(2026, 12, 31, 18, 29), "morning", utc(2027, 1, 1, 2, 30)], // 23:59 on new year's eve
    ["Pacific/Auckland", utc(2026, 1, 31, 10, 59), "morning", utc(2026, 1, 31, 19)], // 23:59 on the 31st
    ["UTC", utc(2026, 2, 28, 23, 59), "morning", utc(2026, 3, 1, 8)],
    ["Asia/Kolkata", utc(2026, 5, 5, 10, 0, 0) + 999, "hour", utc(2026, 5, 5, 11)],
  ])("%s at %i: %s ends at %i", (tz, now, choice, until) => {
    process.env.TZ = tz;
    expect(pauseUntil(choice as "hour" | "morning", now)).toBe(until / 1000);
  });

  test("manual has no end", () => {
    expect(pauseUntil("manual", utc(2026, 1, 1, 0))).toBeNull();
  });
});

describe("status", () => {
  test.each([
    ["Europe/Berlin", null, utc(2026, 6, 10, 12), "Paused until you turn them back on"],
    ["Europe/Berlin", utc(2026, 6, 10, 19, 5), utc(2026, 6, 10, 12), "Paused until 21:05"],
    // An end earlier today (the clock was changed) still shows only the time.
    ["Europe/Berlin", utc(2026, 6, 10, 4, 0), utc(2026, 6, 10, 12), "Paused until 06:00"],
    ["Europe/Berlin", utc(2026, 6, 11, 6), utc(2026, 6, 10, 21, 59), "Paused until tomorrow 08:00"],
    // Counted between local midnights, also across a 23-hour day.
    ["Europe/Berlin", utc(2026, 3, 29, 6), utc(2026, 3, 28, 22, 30), "Paused until tomorrow 08:00"],
    ["Europe/Berlin", utc(2026, 3, 29, 21, 59), utc(2026, 3, 28, 23, 0), "Paused until 23:59"],
    ["America/New_York", utc(2026, 6, 11, 3, 30), utc(2026, 6, 11, 3, 0), "Paused until 23:30"],
    ["America/New_York", utc(2026, 6, 11, 4, 30), utc(2026, 6, 11, 3, 0), "Paused until tomorrow 00:30"],
  ])("%s: until %s seen at %i", (tz, until, now, want) => {
    process.env.TZ = tz;
    expect(pauseStatus(until === null ? null : until / 1000, now)).toBe(want);
  });

  test("two days ahead shows the weekday of the platform's locale", () => {
    process.env.TZ = "Europe/Berlin";
    const until = utc(2026, 6, 12, 6) / 1000; // a Friday
    const weekday = new Date(until * 1000).toLocaleDateString([], { weekday: "short" });
    expect(pauseStatus(until, utc(2026, 6, 10, 12))).toBe(`Paused until ${weekday} 08:00`);
    expect(weekday).not.toMatch(/tomorrow|\d/);
  });
});
