// The page's keyboard vocabulary: shortcut labels, the two help tables, the single-key actions on a
// focused chat message, and the key preferences.
import { PREFS, usePrefOf } from "../store/prefs";
import { readRaw } from "../store/storage";
import type { ChatView } from "../store/view";

/** The labels of the window shortcuts, for a command key named `mod` ("⌘" or "Ctrl"). */
export function shortcutLabels(mod: string) {
  return {
    mute: `${mod}⇧M`,
    deafen: `${mod}⇧D`,
    camera: `${mod}⇧O`,
    share: `${mod}⇧E`,
    leave: `${mod}⇧H`,
    compact: `${mod}⇧P`,
    palette: `${mod}K`,
    search: `${mod}F`,
    settings: `${mod},`,
    shortcuts: "?",
  } as const;
}

export interface KeyRow {
  keys: string;
  description: string;
}

/** The table "Anywhere". */
export function anywhereTable(mod: string): KeyRow[] {
  const l = shortcutLabels(mod);
  return [
    { keys: l.mute, description: "Mute or unmute" },
    { keys: l.deafen, description: "Deafen or undeafen (hear nothing, mic muted too)" },
    { keys: l.camera, description: "Camera on or off" },
    { keys: l.share, description: "Share your screen, or stop" },
    { keys: l.leave, description: "Leave the voice channel" },
    { keys: l.compact, description: "Compact window, and back" },
    { keys: l.palette, description: "Jump to a channel, person or command" },
    { keys: l.search, description: "Search messages" },
    { keys: "Alt ↑ / ↓", description: "Previous / next text channel" },
    { keys: "Alt ⇧ ↑ / ↓", description: "Previous / next unread channel" },
    { keys: l.settings, description: "Settings" },
    { keys: "?", description: "Keyboard shortcuts (outside text fields)" },
  ];
}

export type MessageAction = "reply" | "edit" | "react" | "unread" | "delete";

/** The single-key actions on a focused message. */
export const MESSAGE_KEYS: { action: MessageAction; keys: string[]; label: string; description: string }[] = [
  { action: "reply", keys: ["r"], label: "R", description: "Reply" },
  { action: "edit", keys: ["e"], label: "E", description: "Edit (yours)" },
  { action: "react", keys: ["+"], label: "+", description: "Add a reaction" },
  { action: "unread", keys: ["u"], label: "U", description: "Mark unread from here (others')" },
  { action: "delete", keys: ["Delete", "Backspace"], label: "Delete", description: "Delete (yours)" },
];

/** The table "On a message (the list has the keyboard)". */
export function messageTable(isMac: boolean): KeyRow[] {
  return [
    { keys: "↑ / ↓", description: "Previous / next message" },
    ...MESSAGE_KEYS.map((k) => ({ keys: k.label, description: k.description })),
    { keys: isMac ? "Menu or ⇧F10" : "Menu or Shift F10", description: "All actions for the message" },
    { keys: "End", description: "Jump to the newest message" },
    { keys: "Esc", description: "Off the message; again: mark read and jump to the newest" },
    { keys: "↑", description: "Edit your last message (from an empty composer)" },
  ];
}

/** The action of a key pressed on a focused message, or null. */
export function messageKeyAction(key: string, own: boolean, markable: boolean, disabled: boolean): MessageAction | null {
  if (disabled) return null;
  const k = key.length === 1 ? key.toLowerCase() : key;
  const hit = MESSAGE_KEYS.find((m) => m.keys.includes(k));
  if (!hit) return null;
  if ((hit.action === "edit" || hit.action === "delete") && !own) return null;
  if (hit.action === "unread" && !markable) return null;
  return hit.action;
}

/** Whether the user may edit a chat line: their own, sent, with a sender, not deleted. */
export function canEditMessage(line: ChatView): boolean {
  return line.mine && line.id !== 0 && line.from !== null && !line.deleted;
}

/** The bare-M preference (the M key alone toggles mute) and its setter. */
export function useBareM(): [boolean, (on: boolean) => void] {
  return usePrefOf(PREFS.bareM);
}

/** The bare-M preference read directly: true only when the stored text is exactly "true". */
export function bareMEnabled(): boolean {
  return readRaw(PREFS.bareM.key) === "true";
}

/** The screen-share rate read directly: 60 only when the stored text is exactly "60". */
export function shareRate(): 30 | 60 {
  return readRaw(PREFS.shareFps.key) === "60" ? 60 : 30;
}
