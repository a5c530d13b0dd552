// What a text channel row shows: its counts as shown, its emphasis, the mark on its right and its
// accessible name; and the voice bar's sentences.
import type { ChannelView, NotifyLevel } from "../store/view";

export type TextMark = { kind: "off" } | { kind: "mentions"; text: string } | { kind: "count"; text: string } | { kind: "dot" } | null;

/** A count as shown: above 99 reads "99+". */
export const countText = (n: number): string => (n > 99 ? "99+" : String(n));

/** The counts as shown: none for the open channel or one at level "off". */
export function shownCounts(c: Pick<ChannelView, "unread" | "mentions" | "notify">, open: boolean): { unread: number; mentions: number } {
  if (open || c.notify === "off") return { unread: 0, mentions: 0 };
  return { unread: c.unread, mentions: c.mentions };
}

/** The mark at the right of a text channel row (besides the draft pencil). */
export function textMark(c: Pick<ChannelView, "unread" | "mentions" | "notify">, open: boolean): TextMark {
  const s = shownCounts(c, open);
  if (c.notify === "off") return { kind: "off" };
  if (s.mentions > 0) return { kind: "mentions", text: `@${countText(s.mentions)}` };
  if (s.unread > 0 && c.notify === "all") return { kind: "count", text: countText(s.unread) };
  if (s.unread > 0) return { kind: "dot" };
  return null;
}

/** A level outside the known three counts as "mentions". */
export function knownLevel(level: string): NotifyLevel {
  return level === "all" || level === "off" ? level : "mentions";
}

/** The accessible name of a text channel row. */
export function textRowName(c: Pick<ChannelView, "name" | "unread" | "mentions" | "notify">, open: boolean, draft: boolean): string {
  const s = shownCounts(c, open);
  let out = `${c.name}, text channel`;
  if (open) out += ", open";
  if (s.unread > 0) out += `, ${s.unread} unread`;
  if (s.mentions > 0) out += `, ${s.mentions} ${s.mentions === 1 ? "mention" : "mentions"}`;
  if (draft) out += ", draft";
  if (c.notify === "off") out += ", notifications off";
  return out;
}

/** Whether a text channel row shows while its section is collapsed. */
export function shownCollapsed(c: Pick<ChannelView, "unread" | "notify">, open: boolean): boolean {
  return open || (c.notify !== "off" && c.unread > 0);
}

/** The voice bar's speakers line: "You are speaking", "Ada is speaking", "You, Ada are speaking". */
export function speakersLine(names: readonly string[], meSpeaking: boolean): string {
  const all = meSpeaking ? ["You", ...names] : [...names];
  const verb = all.length === 1 && !meSpeaking ? "is" : "are";
  return `${all.join(", ")} ${verb} speaking`;
}
