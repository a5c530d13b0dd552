import { expect, test } from "vitest";
import { recordKey } from "./recorder";

const press = (code: string, key: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

test.each([
  [press("Escape", "Escape"), false, { kind: "cancel" }],
  // Shift+Escape is a combination to check, not a cancel.
  [press("Escape", "Escape", { shiftKey: true }), false, { kind: "warn", text: "Shift+Escape alone would block typing everywhere: hold Alt, Ctrl or Win with it, or use an F-key." }],
  [press("Escape", "Escape", { ctrlKey: true }), false, { kind: "take", key: "Ctrl+Escape" }],
  [press("KeyA", "a"), false, { kind: "warn", text: "A alone would block typing everywhere: hold Alt, Ctrl or Win with it, or use an F-key." }],
  [press("KeyA", "a"), true, { kind: "warn", text: "A alone would block typing everywhere: hold ⌥, ⌃ or ⌘ with it, or use an F-key." }],
  [press("F5", "F5"), false, { kind: "take", key: "F5" }],
  // The physical key counts, whatever the layout makes of it.
  [press("KeyZ", "y", { altKey: true }), false, { kind: "take", key: "Alt+KeyZ" }],
  [press("ShiftLeft", "Shift", { shiftKey: true }), false, { kind: "ignore" }],
  [press("ControlRight", "Control", { ctrlKey: true }), false, { kind: "ignore" }],
  [press("CapsLock", "CapsLock"), false, { kind: "ignore" }],
])("%o (mac %s) gives %o", (e, mac, want) => {
  expect(recordKey(e, mac)).toEqual(want);
});
