import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { fakeClock } from "../test/demo-clock";
import { startDemoServer } from "./start";
import { PLAY_MS, SAVED_RESULT, SAVED_WAVS } from "./voicetest";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function connected(query = "") {
  const s = startDemoServer(new URLSearchParams(query), fakeClock(5));
  s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
  vi.advanceTimersByTime(1200);
  return s;
}

test("the voice test records about 10 s, processes about 2.5 s, then offers A, B and C; the reveal names the bare winner", () => {
  const s = connected();
  s.dispatch({ type: "openVoiceTest" });
  expect([s.view.screen, s.view.test.phase, s.view.test.recordSecs, s.view.test.levelDb]).toEqual(["voiceTest", "idle", 10, -100]);
  s.dispatch({ type: "testRecord" });
  expect(s.view.test.phase).toBe("recording");
  vi.advanceTimersByTime(1000);
  // The own simulator talks while recording, and the test's level follows the input.
  expect(s.view.test.levelDb).toBeGreaterThan(-60);
  expect(s.view.test.progress).toBeCloseTo(30 / 300, 1);
  vi.advanceTimersByTime(8700);
  expect(s.view.test.phase).toBe("recording");
  vi.advanceTimersByTime(400);
  expect(s.view.test.phase).toBe("processing");
  vi.advanceTimersByTime(2300);
  expect(s.view.test.phase).toBe("processing");
  vi.advanceTimersByTime(300);
  const t = s.view.test;
  expect([t.phase, t.labels, t.best, t.playing, t.robotic]).toEqual(["listening", ["A", "B", "C"], null, null, [false, false, false]]);

  s.dispatch({ type: "testPlay", label: 0 });
  expect(s.view.test.playing).toBe(0);
  vi.advanceTimersByTime(2000);
  s.dispatch({ type: "testPlay", label: 2 });
  vi.advanceTimersByTime(2500);
  // The first play's end does not stop the second.
  expect(s.view.test.playing).toBe(2);
  vi.advanceTimersByTime(PLAY_MS - 2500);
  expect(s.view.test.playing).toBeNull();
  s.dispatch({ type: "testSetRobotic", label: 1, on: true });
  s.dispatch({ type: "testReveal" });
  expect(s.view.test.phase).toBe("listening"); // no best yet
  s.dispatch({ type: "testSetBest", label: 2 });
  s.dispatch({ type: "setAtten", db: 40 });
  s.dispatch({ type: "testReveal" });
  const r = s.view.test;
  expect(r.phase).toBe("revealed");
  expect([...r.modes].map((m) => m.replace(/:.*/, "")).sort()).toEqual(["light", "off", "strong"]);
  expect(r.modes).toContain("strong:40");
  expect(r.winner).toBe(r.modes[2].replace(":40", ""));
  expect([r.robotic, r.saved]).toEqual([[false, true, false], SAVED_RESULT]);
  s.dispatch({ type: "testSetBest", label: 0 });
  expect(s.view.test.best).toBe(2);
  s.dispatch({ type: "testSaveWavs" });
  expect(s.view.test.saved).toBe(SAVED_WAVS);
  s.dispatch({ type: "setNs", ns: r.winner === "off" ? "light" : "off" });
  s.dispatch({ type: "testUseWinner" });
  // The View's mode then equals the winner exactly.
  expect(s.view.ns).toBe(r.winner);
  s.dispatch({ type: "closeVoiceTest" });
  expect(s.view.screen).toBe("main");
});

test("with pick the listening phase starts with B best and playing and A robotic; closing while idle goes back to connect", () => {
  const s = startDemoServer(new URLSearchParams("pick"), fakeClock(5));
  s.dispatch({ type: "openVoiceTest" });
  s.dispatch({ type: "testRecord" });
  vi.advanceTimersByTime(13_000);
  const t = s.view.test;
  expect([t.phase, t.best, t.playing, t.robotic]).toEqual(["listening", 1, 1, [true, false, false]]);
  vi.advanceTimersByTime(PLAY_MS);
  expect(s.view.test.playing).toBeNull();
  s.dispatch({ type: "closeVoiceTest" });
  expect(s.view.screen).toBe("connect");
});

test("rec starts a recording 1500 ms after start", () => {
  const s = startDemoServer(new URLSearchParams("rec"), fakeClock(5));
  s.dispatch({ type: "openVoiceTest" });
  vi.advanceTimersByTime(1400);
  expect(s.view.test.phase).toBe("idle");
  vi.advanceTimersByTime(200);
  expect(s.view.test.phase).toBe("recording");
});

test("noise suppression, devices and echo cancellation reach the View and the statistics", () => {
  const s = connected();
  expect(s.view.stats?.nsMode).toBe("strong:100");
  s.dispatch({ type: "setNs", ns: "light" });
  expect([s.view.ns, s.view.stats?.nsMode]).toEqual(["light", "light"]);
  s.dispatch({ type: "setAtten", db: 30 });
  s.dispatch({ type: "setNs", ns: "strong" });
  expect([s.view.attenDb, s.view.stats?.nsMode]).toEqual([30, "strong:30"]);
  expect(s.view.stats?.aec).toBe("active");
  s.dispatch({ type: "setInputDevice", device: "USB Headset Mono" });
  expect([s.view.inputDevice, s.view.stats?.aec]).toEqual(["USB Headset Mono", "notDefaultDevices"]);
  s.dispatch({ type: "setInputDevice", device: null });
  s.dispatch({ type: "setOutputDevice", device: "Gone" });
  expect([s.view.outputDevice, s.view.stats?.aec]).toEqual(["Gone", "notDefaultDevices"]);
  s.dispatch({ type: "setEchoCancellation", on: false });
  expect(s.view.stats?.aec).toBe("off");
});

test("a build without the models keeps the user's choice and runs what it has, as the native side does", () => {
  const s = connected("nomodels");
  expect(s.view.nsUnavailable.map((u) => u.mode)).toEqual(["light", "strong"]);
  expect([s.view.ns, s.view.stats?.nsMode]).toEqual(["strong", "off"]);
  s.dispatch({ type: "setNs", ns: "light" });
  expect([s.view.ns, s.view.stats?.nsMode]).toEqual(["light", "off"]);
  expect(connected().view.nsUnavailable).toEqual([]);
});

test("an unreadable settings file starts fresh with its notice, which a dismissal ends", () => {
  const s = startDemoServer(new URLSearchParams("corrupt"), fakeClock(5));
  expect([s.view.server, s.view.name, s.view.settingsKept]).toEqual(["", "", "/home/tavrin/.config/dovrin/settings.json.corrupt"]);
  s.dispatch({ type: "dismissSettingsNotice" });
  expect(s.view.settingsKept).toBeNull();
});

test("the microphone test runs only connected in no channel on the main screen, hearing off, and ends after 30 s", () => {
  const s = connected();
  s.dispatch({ type: "startMicTest" });
  expect(s.view.micTest).toBe(false); // in the Lobby
  s.dispatch({ type: "leave" });
  s.dispatch({ type: "setMicTestHear", on: true });
  expect(s.view.micTestHear).toBe(false); // not running
  s.dispatch({ type: "startMicTest" });
  expect([s.view.micTest, s.view.micTestHear, s.view.mic]).toEqual([true, false, "open"]);
  s.dispatch({ type: "setMicTestHear", on: true });
  expect(s.view.micTestHear).toBe(true);
  vi.advanceTimersByTime(29_900);
  expect(s.view.micTest).toBe(true);
  vi.advanceTimersByTime(200);
  expect(s.view.micTest).toBe(false);
  s.dispatch({ type: "openVoiceTest" });
  s.dispatch({ type: "startMicTest" });
  expect(s.view.micTest).toBe(false);
});
