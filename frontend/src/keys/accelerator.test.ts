import { describe, expect, test } from "vitest";
import {
  acceleratorFromEvent,
  acceleratorLabel,
  acceleratorProblem,
  matchesAccelerator,
  parseAccelerator,
  pttKeyLabel,
  sameKeyCode,
  type KeyLike,
} from "./accelerator";

const key = (code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("acceleratorFromEvent", () => {
  test.each([
    [key("KeyP", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+KeyP"],
    [key("F13"), "F13"],
    [key("Space", { metaKey: true, altKey: true, ctrlKey: true, shiftKey: true }), "Ctrl+Alt+Shift+Cmd+Space"],
    [key("MetaLeft", { metaKey: true }), null],
    [key("ShiftRight", { shiftKey: true }), null],
    [key("OS"), null],
    [key("CapsLock"), null],
    [key("FnLock"), null],
    [key(""), null],
  ])("%o gives %s", (e, want) => expect(acceleratorFromEvent(e)).toBe(want));
});

describe("parseAccelerator", () => {
  test.each<[string, boolean, object | null]>([
    ["cmdorctrl+shift+p", true, { ctrl: false, alt: false, shift: true, meta: true, code: "KeyP" }],
    ["cmdorctrl+shift+p", false, { ctrl: true, alt: false, shift: true, meta: false, code: "KeyP" }],
    [" Ctrl + Alt + 5 ", false, { ctrl: true, alt: true, shift: false, meta: false, code: "Digit5" }],
    ["option+f5", true, { ctrl: false, alt: true, shift: false, meta: false, code: "F5" }],
    ["Super+keyq", false, { ctrl: false, alt: false, shift: false, meta: true, code: "KeyQ" }],
    ["DIGIT7", false, { ctrl: false, alt: false, shift: false, meta: false, code: "Digit7" }],
    ["control+space", false, { ctrl: true, alt: false, shift: false, meta: false, code: "Space" }],
    ["F13", false, { ctrl: false, alt: false, shift: false, meta: false, code: "F13" }],
    ["backquote", false, { ctrl: false, alt: false, shift: false, meta: false, code: "Backquote" }],
    ["Ctrl+", false, null],
    ["+A", false, null],
    ["A+Ctrl", false, null],
    ["Ctrl+Shift", false, null],
    ["", false, null],
  ])("%s (mac %s)", (text, mac, want) => expect(parseAccelerator(text, mac)).toEqual(want));
});

describe("acceleratorLabel", () => {
  test.each([
    ["cmdorctrl+shift+p", true, "⇧⌘P"],
    ["cmdorctrl+shift+p", false, "Ctrl+Shift+P"],
    ["Ctrl+Alt+Shift+Cmd+ArrowUp", true, "⌃⌥⇧⌘↑"],
    ["Ctrl+Alt+Shift+Cmd+ArrowUp", false, "Ctrl+Alt+Shift+Win+↑"],
    ["Alt+Digit3", false, "Alt+3"],
    ["Ctrl+Slash", false, "Ctrl+/"],
    ["Ctrl+Backslash", false, "Ctrl+\\"],
    ["Ctrl+Quote", false, "Ctrl+'"],
    ["Space", false, "Space"],
    ["F13", true, "F13"],
    ["A+Ctrl", false, "A+Ctrl"],
  ])("%s (mac %s) is %s", (text, mac, want) => expect(acceleratorLabel(text, mac)).toBe(want));

  test("pttKeyLabel", () => {
    expect(pttKeyLabel(null, false)).toBe("Space");
    expect(pttKeyLabel("Alt+KeyT", false)).toBe("Alt+T");
  });
});

describe("acceleratorProblem", () => {
  test.each([
    ["Shift+KeyA", true, "⇧A alone would block typing everywhere: hold ⌥, ⌃ or ⌘ with it, or use an F-key."],
    ["KeyA", false, "A alone would block typing everywhere: hold Alt, Ctrl or Win with it, or use an F-key."],
    ["Ctrl+", false, "That isn't a key combination."],
    ["F13", false, null],
    ["Shift+F5", true, null],
    ["Alt+KeyA", false, null],
    ["Cmd+Space", true, null],
  ])("%s (mac %s)", (text, mac, want) => expect(acceleratorProblem(text, mac)).toBe(want));
});

describe("matching key events", () => {
  test("matchesAccelerator needs the exact modifiers; sameKeyCode only the key", () => {
    const text = "Shift+F5";
    expect(matchesAccelerator(key("F5", { shiftKey: true }), text, false)).toBe(true);
    expect(matchesAccelerator(key("F5"), text, false)).toBe(false);
    expect(matchesAccelerator(key("F5", { shiftKey: true, ctrlKey: true }), text, false)).toBe(false);
    // Releasing Shift first: the key-up of F5 comes without Shift and still ends the hold.
    expect(sameKeyCode(key("F5"), text, false)).toBe(true);
    expect(sameKeyCode(key("ShiftLeft"), text, false)).toBe(false);
    expect(sameKeyCode(key("F5"), "Shift+", false)).toBe(false);
  });

  test("CmdOrCtrl follows the platform", () => {
    expect(matchesAccelerator(key("KeyK", { metaKey: true }), "CmdOrCtrl+K", true)).toBe(true);
    expect(matchesAccelerator(key("KeyK", { metaKey: true }), "CmdOrCtrl+K", false)).toBe(false);
    expect(matchesAccelerator(key("KeyK", { ctrlKey: true }), "CmdOrCtrl+K", false)).toBe(true);
  });
});
