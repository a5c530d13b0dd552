// The words and marks of the rail: text channel marks and names, the connection pill and the voice
// bar's line about who is speaking.
import type { ChannelView, View } from "../store/view";

export type TextMark = { kind: "off" } | { kind: "mentions"; text: string } | { kind: "count"; text: string } | { kind: "dot" } | null;

const upTo99 = (n: number) => (n > 99 ? "99+" : String(n));

/** The shown counts, the emphasis, the mark on the right and the accessible name of a text row. */
export function textRow(c: ChannelView, open: boolean) {
  const quiet = open || c.notify === "off";
  const unread = quiet ? 0 : c.unread;
  const mentions = quiet ? 0 : c.mentions;
  const mark: TextMark =
    c.notify === "off"
      ? { kind: "off" }
      : mentions > 0
        ? { kind: "mentions", text: `@${upTo99(mentions)}` }
        : unread > 0 && c.notify === "all"
          ? { kind: "count", text: upTo99(unread) }
          : unread > 0
            ? { kind: "dot" }
            : null;
  let label = `${c.name}, text channel`;
  if (open) label += ", open";
  if (unread > 0) label += `, ${unread} unread`;
  if (mentions > 0) label += `, ${mentions} ${mentions === 1 ? "mention" : "mentions"}`;
  if (c.notify === "off") label += ", notifications off";
  return { unread, mentions, bold: open || unread > 0, mark, label };
}

/** The connection pill's text and tone, or null while connected. */
export function connectionPill(conn: View["conn"]): { text: string; tone: "warn" | "neutral" } | null {
  switch (conn.kind) {
    case "connected":
      return null;
    case "idle":
      return { text: "Offline", tone: "neutral" };
    case "reconnecting":
      return { text: `Reconnecting in ${conn.retryInSecs ?? 0}s`, tone: "warn" };
    default:
      return { text: conn.attempt === null ? "Connecting…" : `Reconnecting · try ${conn.attempt}`, tone: "warn" };
  }
}

/** The voice bar's third line: who speaks, or how many are in the call. */
export function speakingLine(speakers: { name: string; isMe: boolean }[], inCall: number): string {
  if (speakers.length === 0) return `${inCall} in the call`;
  const names = speakers.map((s) => (s.isMe ? "You" : s.name)).join(", ");
  const verb = speakers.length === 1 && !speakers[0].isMe ? "is" : "are";
  return `${names} ${verb} speaking`;
}
