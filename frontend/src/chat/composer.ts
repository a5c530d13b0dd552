// What the composer derives from the View and its text: whether the user can write, send and attach,
// the text sent, its length, the placeholder and hint texts, the counter and the typing line.
import { toWire, type MentionToken } from "../chatmodel/mentions";
import type { PersonView, U32, View } from "../store/view";

export type ComposerVariant = "page" | "panel";

export interface ComposerState {
  canWrite: boolean;
  /** The text as sent: mentions in wire form in the page, the text as typed in the call chat. */
  wire: string;
  /** Code points of the trimmed wire text. */
  length: number;
  canSend: boolean;
  canAttach: boolean;
  /** An upload is still running: sending waits for it. */
  uploading: boolean;
}

type ComposerView = Pick<View, "conn" | "chatTarget" | "chatEditing" | "chatMaxChars" | "uploads" | "filesPerMessage">;

export function composerState(v: ComposerView, variant: ComposerVariant, text: string, tokens: readonly MentionToken[]): ComposerState {
  const canWrite = v.conn.kind === "connected" && v.chatTarget !== null;
  const wire = variant === "page" ? toWire(text, tokens) : text;
  const length = [...wire.trim()].length;
  const editing = v.chatEditing !== null;
  const running = v.uploads.some((u) => !u.done && u.error === null);
  const done = v.uploads.some((u) => u.done && u.error === null);
  return {
    canWrite,
    wire,
    length,
    canSend: !editing && canWrite && length <= v.chatMaxChars && !running && (wire.trim() !== "" || done),
    canAttach: canWrite && !editing && v.uploads.length < v.filesPerMessage,
    uploading: running,
  };
}

/** The characters left, shown once fewer than 200 remain (negative when over). */
export function charactersLeft(length: number, max: number): number | null {
  return length > max - 200 ? max - length : null;
}

/** Why a text of `length` characters cannot be sent, shown beside the counter; null when it fits. */
export function lengthRefusal(length: number, max: number): string | null {
  return length > max ? `Too long to send: at most ${max} characters` : null;
}

/** The box's placeholder. */
export function placeholderText(v: Pick<View, "stale">, canWrite: boolean, variant: ComposerVariant, channelName: string): string {
  if (!canWrite) return v.stale ? "Reconnecting…" : "Join a channel to chat";
  return variant === "page" ? `Message #${channelName}` : "";
}

/** The hint below the box; null when hidden. A running upload shows its progress on its own chip. */
export function hintText(variant: ComposerVariant, focused: boolean, editing: boolean, someoneTyping: boolean): string | null {
  if (!(focused || editing) || (variant === "page" && someoneTyping)) return null;
  if (editing) return "Save or cancel the edit above first";
  return variant === "page" ? "Enter to send · Shift+Enter for a new line · Esc to mark read" : "Enter to send · Shift+Enter for a new line";
}

/** Who is typing, as the names in bold and the rest of the sentence; null when no one is. */
export function typingLine(ids: readonly U32[], people: readonly PersonView[]): { names: string[]; rest: string } | null {
  if (ids.length === 0) return null;
  if (ids.length > 3) return { names: ["Several people"], rest: " are typing…" };
  const names = ids.map((id) => people.find((p) => p.id === id)?.name ?? "Someone");
  return { names, rest: names.length === 1 ? " is typing…" : " are typing…" };
}

/** The typing line as one sentence: "A is typing…", "A, B and C are typing…". */
export function typingSentence(line: { names: string[]; rest: string }): string {
  const { names } = line;
  const joined = names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
  return joined + line.rest;
}
