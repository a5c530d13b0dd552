// The text form of a key combination ("accelerator"), shared with the native push-to-talk hot key:
// modifier words then exactly one key, joined by "+", for example "Ctrl+Shift+KeyP" or "F13".

/** A parsed accelerator: the four modifiers and the physical key code ("KeyA", "F13", "Space"). */
export interface Accelerator {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  code: string;
}

/** The parts of a key event that the accelerator rules read. */
export interface KeyLike {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_CODE = /^(Alt|Control|Shift|Meta|OS)(Left|Right)?$|^(CapsLock|Fn|FnLock)$/;

/** The accelerator of a key-down event, or null while only modifiers or lock keys are pressed. */
export function acceleratorFromEvent(e: KeyLike): string | null {
  if (!e.code || MODIFIER_CODE.test(e.code)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Cmd");
  parts.push(e.code);
  return parts.join("+");
}

function normaliseKey(part: string): string {
  if (/^[a-z]$/i.test(part)) return `Key${part.toUpperCase()}`;
  if (/^[0-9]$/.test(part)) return `Digit${part}`;
  if (/^f[0-9]{1,2}$/i.test(part)) return part.toUpperCase();
  const key = /^key([a-z])$/i.exec(part);
  if (key) return `Key${key[1].toUpperCase()}`;
  const digit = /^digit([0-9])$/i.exec(part);
  if (digit) return `Digit${digit[1]}`;
  return part.charAt(0).toUpperCase() + part.slice(1);
}

/** Parses an accelerator text; null when it is not a valid combination. */
export function parseAccelerator(text: string, isMac: boolean): Accelerator | null {
  const parts = text.split("+").map((p) => p.trim());
  const acc: Accelerator = { ctrl: false, alt: false, shift: false, meta: false, code: "" };
  for (const part of parts) {
    if (part === "" || acc.code !== "") return null;
    switch (part.toUpperCase()) {
      case "CTRL":
      case "CONTROL":
        acc.ctrl = true;
        break;
      case "ALT":
      case "OPTION":
        acc.alt = true;
        break;
      case "SHIFT":
        acc.shift = true;
        break;
      case "CMD":
      case "COMMAND":
      case "SUPER":
        acc.meta = true;
        break;
      case "CMDORCTRL":
      case "COMMANDORCONTROL":
      case "COMMANDORCTRL":
      case "CMDORCONTROL":
        if (isMac) acc.meta = true;
        else acc.ctrl = true;
        break;
      default:
        acc.code = normaliseKey(part);
    }
  }
  return acc.code === "" ? null : acc;
}

const KEY_CAPS: Record<string, string> = {
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
};

function keyCap(code: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return KEY_CAPS[code] ?? code;
}

/** How an accelerator is shown: "⇧⌘P" on a Mac, "Ctrl+Shift+P" elsewhere; invalid text as it is. */
export function acceleratorLabel(text: string, isMac: boolean): string {
  const acc = parseAccelerator(text, isMac);
  if (!acc) return text;
  const cap = keyCap(acc.code);
  if (isMac) {
    return `${acc.ctrl ? "⌃" : ""}${acc.alt ? "⌥" : ""}${acc.shift ? "⇧" : ""}${acc.meta ? "⌘" : ""}${cap}`;
  }
  const parts: string[] = [];
  if (acc.ctrl) parts.push("Ctrl");
  if (acc.alt) parts.push("Alt");
  if (acc.shift) parts.push("Shift");
  if (acc.meta) parts.push("Win");
  parts.push(cap);
  return parts.join("+");
}

/** Why an accelerator cannot be the push-to-talk key, or null when it can. */
export function acceleratorProblem(text: string, isMac: boolean): string | null {
  const acc = parseAccelerator(text, isMac);
  if (!acc) return "That isn't a key combination.";
  if (!acc.ctrl && !acc.alt && !acc.meta && !/^F[0-9]{1,2}$/.test(acc.code)) {
    return (
      acceleratorLabel(text, isMac) +
      " alone would block typing everywhere: hold " +
      (isMac ? "⌥, ⌃ or ⌘" : "Alt, Ctrl or Win") +
      " with it, or use an F-key."
    );
  }
  return null;
}

/** The label of the View's push-to-talk key, "Space" when none is recorded. */
export function pttKeyLabel(text: string | null | undefined, isMac: boolean): string {
  return text == null ? "Space" : acceleratorLabel(text, isMac);
}

/** Whether a key event is exactly the combination: same key and the same four modifiers held. */
export function matchesAccelerator(e: KeyLike, text: string, isMac: boolean): boolean {
  const acc = parseAccelerator(text, isMac);
  return (
    acc !== null &&
    e.code === acc.code &&
    e.ctrlKey === acc.ctrl &&
    e.altKey === acc.alt &&
    e.shiftKey === acc.shift &&
    e.metaKey === acc.meta
  );
}

/** Whether a key event is the combination's key, whatever modifiers are held (for releases). */
export function sameKeyCode(e: Pick<KeyLike, "code">, text: string, isMac: boolean): boolean {
  const acc = parseAccelerator(text, isMac);
  return acc !== null && e.code === acc.code;
}
