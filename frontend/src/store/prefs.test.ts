import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CALL_CHAT_OPEN_KEY, DRAFTS_KEY, MOTION_KEY, PREFS, THEME_KEY, lastTextKey, readPref, writePref } from "./prefs";
import { motionPrefAtLoad, motionReduced, effectiveTheme, readThemePref } from "./appearance";
import { bareMEnabled, shareRate } from "../keys/shortcuts";
import { MemoryStorage } from "../test/memory-storage";

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
});
afterEach(() => vi.unstubAllGlobals());

test("the storage keys", () => {
  expect([
    THEME_KEY,
    MOTION_KEY,
    PREFS.bareM.key,
    PREFS.shareFps.key,
    PREFS.emojiRecent.key,
    PREFS.railCollapsed.key,
    PREFS.stageLayout.key,
    PREFS.stageOnlyVideo.key,
    PREFS.stageSelfCorner.key,
    PREFS.cameraLast.key,
    CALL_CHAT_OPEN_KEY,
    lastTextKey("100.64.0.1:47000"),
    DRAFTS_KEY,
  ]).toEqual([
    "dovrin.theme",
    "dovrin.motion",
    "dovrin.keys.bareM",
    "dovrin.shareFps",
    "dovrin.emojiRecent",
    "rail.collapsed",
    "dovrin.stage.layout",
    "dovrin.stage.onlyVideo",
    "dovrin.stage.selfCorner",
    "dovrin.camera.last",
    "dovrin.callChatOpen",
    "dovrin.lastText:100.64.0.1:47000",
    "drafts.v1",
  ]);
});

describe("JSON preferences", () => {
  const spec = Object.values(PREFS);
  test.each(spec.map((s) => [s.key, s]))("%s: missing, broken and wrong-shaped values read as the default", (_, s) => {
    const read = () => readPref(s.key, s.fallback, s.validate);
    expect(read()).toEqual(s.fallback);
    storage.data.set(s.key, "{not json");
    expect(read()).toEqual(s.fallback);
    storage.data.set(s.key, JSON.stringify({ surprise: 1 }));
    expect(read()).toEqual(s.fallback);
    storage.failReads = true;
    expect(read()).toEqual(s.fallback);
  });

  test.each<[keyof typeof PREFS, unknown, unknown]>([
    ["bareM", true, "yes"],
    ["shareFps", 60, 45],
    ["emojiRecent", ["👍", "🎉"], ["👍", 3]],
    ["railCollapsed", { text: true, voice: false }, { text: true }],
    ["stageLayout", "speaker", "list"],
    ["stageOnlyVideo", true, 1],
    ["stageSelfCorner", "tl", "center"],
    ["cameraLast", { device: "cam-2", quality: "hd" }, { device: "cam-2", quality: "4k" }],
  ])("%s keeps %j and rejects %j", (name, good, bad) => {
    const s = PREFS[name] as { key: string; fallback: unknown; validate: (v: unknown) => v is unknown };
    writePref(s.key, good);
    expect(storage.data.get(s.key)).toBe(JSON.stringify(good));
    expect(readPref(s.key, s.fallback, s.validate)).toEqual(good);
    writePref(s.key, bad);
    expect(readPref(s.key, s.fallback, s.validate)).toEqual(s.fallback);
  });

  test("a failing write is ignored", () => {
    storage.failWrites = true;
    expect(() => writePref("dovrin.shareFps", 60)).not.toThrow();
  });

  test("direct reads: bare M only for exactly true, the share rate 60 only for exactly 60", () => {
    expect([bareMEnabled(), shareRate()]).toEqual([false, 30]);
    storage.data.set("dovrin.keys.bareM", "true");
    storage.data.set("dovrin.shareFps", "60");
    expect([bareMEnabled(), shareRate()]).toEqual([true, 60]);
    storage.data.set("dovrin.keys.bareM", " true");
    storage.data.set("dovrin.shareFps", "60.0");
    expect([bareMEnabled(), shareRate()]).toEqual([false, 30]);
    storage.failReads = true;
    expect([bareMEnabled(), shareRate()]).toEqual([false, 30]);
  });
});

describe("theme and motion", () => {
  test.each([
    [null, "system"],
    ["blue", "system"],
    ["dark", "dark"],
    ["light", "light"],
    ["Dark", "system"],
  ])("stored theme %j reads as %s", (stored, want) => {
    if (stored !== null) storage.data.set("dovrin.theme", stored);
    expect(readThemePref()).toBe(want);
  });

  test.each([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
  ] as const)("theme %s with system dark %s is %s", (pref, dark, want) => expect(effectiveTheme(pref, dark)).toBe(want));

  test.each([
    ["reduced", "full", "reduced"],
    ["full", "reduced", "full"],
    [undefined, "full", "full"],
    ["slow", "reduced", "reduced"],
    [undefined, "fast", "system"],
    [undefined, null, "system"],
  ])("global %j with stored %j gives %s", (global, stored, want) => expect(motionPrefAtLoad(global, stored)).toBe(want));

  test.each([
    ["reduced", false, true],
    ["full", true, false],
    ["system", true, true],
    ["system", false, false],
  ] as const)("motion %s with system reduced %s is reduced: %s", (pref, sys, want) => expect(motionReduced(pref, sys)).toBe(want));
});
