// What a chat line offers and shows: whether actions are on, which lines can be marked or edited,
// the message menu's entries, file sizes and kinds, and a download's status line.
import type { ChatView, DownloadView, FileView, View } from "../store/view";
import { copyLinkOf } from "../format/links";

/** Per-message actions: only in an open text channel while connected (never in the call chat). */
export function actionsOn(view: Pick<View, "openText" | "conn">): boolean {
  return view.openText !== null && view.conn.kind === "connected";
}

export interface LineFlags {
  actions: boolean;
  markable: boolean;
  editable: boolean;
}

/** What a line allows, given whether actions are on, whether marking is possible, and its group's owner. */
export function lineFlags(line: ChatView, on: boolean, canMark: boolean, groupMine: boolean): LineFlags {
  const actions = on && line.id !== 0 && !line.deleted;
  return {
    actions,
    markable: actions && canMark && !groupMine,
    editable: actions && line.mine && line.from !== null,
  };
}

export type MenuEntry = "react" | "reply" | "edit" | "copyText" | "copyLink" | "pin" | "unpin" | "markUnread" | "delete";

/** The message menu's entries for a line with actions, in order. */
export function menuEntries(line: ChatView, flags: LineFlags): MenuEntry[] {
  if (!flags.actions) return [];
  const out: MenuEntry[] = ["react", "reply"];
  if (flags.editable) out.push("edit");
  if (line.text !== "") out.push("copyText");
  if (copyLinkOf(line.text) !== null) out.push("copyLink");
  out.push(line.pinned ? "unpin" : "pin");
  if (flags.markable) out.push("markUnread");
  if (flags.editable) out.push("delete");
  return out;
}

/** The key hints a focused line announces. */
export function keyHints(flags: LineFlags): string {
  if (flags.editable) return "R E Delete +";
  if (flags.markable) return "R U +";
  return "R +";
}

/** A file size: bytes below 1 KB, whole kilobytes below 1 MB, else megabytes with one decimal. */
export function fileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

const PICTURES = ["image/png", "image/jpeg", "image/gif", "image/webp"];

/** Whether a file is drawn as an inline picture rather than a card. */
export function isInlinePicture(file: FileView, previewMaxBytes: number): boolean {
  return PICTURES.includes(file.mime) && file.size <= previewMaxBytes;
}

export type FileKind = "image" | "video" | "audio" | "archive" | "document" | "file";

/** The class of a file by its MIME type, for its icon. */
export function fileKind(mime: string): FileKind {
  if (mime.startsWith("image/")) return "image";
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  if (mime.includes("zip") || mime.includes("compressed") || mime.includes("tar")) return "archive";
  if (mime.startsWith("text/") || mime.includes("pdf") || mime.includes("document")) return "document";
  return "file";
}

export type DownloadStatus =
  | { kind: "idle"; text: string }
  | { kind: "running"; text: string }
  | { kind: "failed"; text: string }
  | { kind: "done"; text: string };

/** A file card's status line from the file's download record (the latest one). */
export function downloadStatus(file: FileView, downloads: readonly DownloadView[]): DownloadStatus {
  const d = [...downloads].reverse().find((x) => x.fileId === file.id);
  if (d?.error) return { kind: "failed", text: d.error };
  if (d && !d.done) return { kind: "running", text: `${Math.round((100 * d.got) / Math.max(1, d.size))}%` };
  if (d?.done) return { kind: "done", text: "Saved to Downloads" };
  return { kind: "idle", text: fileSize(file.size) };
}
