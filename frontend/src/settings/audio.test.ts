import { describe, expect, test } from "vitest";
import { deviceHelp, deviceOptions, echoNote, lookAtSilence, meterFraction, micInUse, processedTone, thresholdAt } from "./audio";
import type { StatsView } from "../store/view";

describe("devices", () => {
  test("a chosen device missing from the list stays selectable and is explained", () => {
    expect(deviceOptions(["A", "B"], "Gone").map((o) => o.label)).toEqual(["Follow system default", "A", "B", "Gone (not connected)"]);
    expect(deviceOptions(["A"], "A").map((o) => o.label)).toEqual(["Follow system default", "A"]);
    expect(deviceHelp("input", ["A"], "Gone")).toBe("Not connected: using the system default until it's back.");
    expect(deviceHelp("input", [], "Gone")).toBe("Not connected: using the system default until it's back.");
    expect(deviceHelp("input", [], null)).toBe("No microphone found. Plug one in, then Refresh devices.");
    expect(deviceHelp("output", [], null)).toBe("No speakers or headphones found.");
    expect(deviceHelp("output", ["A"], null)).toBeNull();
  });

  const stats = (aec: StatsView["aec"]): StatsView => ({ nsMode: null, aec, inputRate: null, outputRate: null, rxDropped: 0 });
  test.each([
    [true, "unavailable", null, "Echo cancellation unavailable: your devices run without it.", true],
    [true, "notDefaultDevices", null, "Only with the system default mic and speakers; the devices chosen above run without it.", false],
    [true, "active", "USB Headset Mono", "Only with the system default mic and speakers; the devices chosen above run without it.", false],
    [true, "active", null, "Use speakers without others hearing themselves back. Uses WebRTC echo cancellation.", false],
    [false, "unavailable", "USB Headset Mono", "Use speakers without others hearing themselves back. Uses WebRTC echo cancellation.", false],
  ] as const)("echo %s with %s and input %s", (on, aec, input, text, warn) => {
    expect(echoNote({ echoCancellation: on, stats: stats(aec), inputDevice: input, outputDevice: null })).toEqual({ text, warn });
  });
});

test("the meter's scale, the threshold a pointer sets and the processed bar's tone", () => {
  expect([-100, -80, -40, 0, 6].map(meterFraction)).toEqual([0, 0, 0.5, 1, 1]);
  // The strip shows down to −80 dB, but the threshold stops at its own range.
  expect(thresholdAt(0, -70, -10)).toBe(-70);
  expect(thresholdAt(0.4379, -70, -10)).toBe(-45);
  expect(thresholdAt(1, -70, -10)).toBe(-10);
  expect([-30, -18, -7, -6, 0].map(processedTone)).toEqual(["live", "warn", "warn", "danger", "danger"]);
});

describe("silent microphone", () => {
  const base = { conn: { kind: "connected" as const, attempt: null, retryInSecs: null }, micTest: false, channel: 1, muted: false, deafened: false, transmit: "voiceActivity" as const, pttHeld: false };
  test.each([
    [{}, true],
    [{ muted: true }, false],
    [{ deafened: true }, false],
    [{ transmit: "pushToTalk" as const }, false],
    [{ transmit: "pushToTalk" as const, pttHeld: true }, true],
    [{ channel: null }, false],
    [{ channel: null, micTest: true }, true],
    [{ channel: null, micTest: true, muted: true }, true],
    [{ conn: { kind: "reconnecting" as const, attempt: 1, retryInSecs: 2 }, micTest: true }, false],
  ])("%o in use: %s", (change, want) => {
    expect(micInUse({ ...base, ...change })).toBe(want);
  });

  test("the warning shows after 3 s of looks at or below −99 dB, and any louder look or pause in use clears it", () => {
    let since: number | null = null;
    const look = (inUse: boolean, db: number, now: number) => {
      const r = lookAtSilence(since, inUse, db, now);
      since = r.since;
      return r.warn;
    };
    expect([0, 500, 1000, 2500].map((t) => look(true, -100, t))).toEqual([false, false, false, false]);
    expect(look(true, -99, 3000)).toBe(true);
    expect(look(true, -98.5, 3500)).toBe(false);
    expect([4000, 6500, 7000].map((t) => look(true, -100, t))).toEqual([false, false, true]);
    expect(look(false, -100, 7500)).toBe(false);
    expect(look(true, -100, 8000)).toBe(false);
  });
});
