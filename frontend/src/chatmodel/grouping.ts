// Grouping of chat lines under one author header, and the rows of the message list: day dividers,
// the unread divider and the groups.
import { sameDay } from "../store/display";
import type { ChatView } from "../store/view";

/** The fields of a chat line that grouping reads. */
export type GroupLine = Pick<ChatView, "id" | "from" | "person" | "mine" | "tsMs" | "reply">;

/** Consecutive lines shown under one author header. */
export interface MessageGroup<L extends GroupLine = ChatView> {
  from: string | null;
  mine: boolean;
  lines: L[];
}

/** One row of the message list. */
export type ChatRow<L extends GroupLine = ChatView> =
  | { kind: "day"; tsMs: number }
  | { kind: "new" }
  /** `head`: the id of the group's first line, when the row holds only its later lines. */
  | { kind: "group"; group: MessageGroup<L>; index: number; head?: number };

/** Lines more than this far apart never share a group. */
export const GROUP_GAP_MS = 300_000;

/**
 * Whether two lines are by the same author: never for a system line or across own and others'
 * lines; by person id when both carry one, else by name.
 */
export function sameAuthor(a: GroupLine, b: GroupLine): boolean {
  if (a.from === null || b.from === null) return false;
  if (a.mine !== b.mine) return false;
  if (a.person != null && b.person != null) return a.person === b.person;
  return a.from === b.from;
}

/** Splits lines (in list order) into groups; the first unread line always starts a group. */
export function groupLines<L extends GroupLine>(lines: readonly L[], firstUnread: number | null): MessageGroup<L>[] {
  const groups: MessageGroup<L>[] = [];
  let prev: L | null = null;
  for (const line of lines) {
    const starts =
      prev === null ||
      (line.id !== 0 && line.id === firstUnread) ||
      line.reply !== null ||
      !sameDay(prev.tsMs, line.tsMs) ||
      line.tsMs - prev.tsMs >= GROUP_GAP_MS ||
      line.tsMs < prev.tsMs ||
      !sameAuthor(prev, line);
    if (starts) groups.push({ from: line.from, mine: line.mine, lines: [line] });
    else groups[groups.length - 1].lines.push(line);
    prev = line;
  }
  return groups;
}

/**
 * The list's rows: a day divider before the first group of each local day (system groups neither
 * get one nor count), the unread divider before the group that starts with the first unread line.
 */
export function buildRows<L extends GroupLine>(groups: readonly MessageGroup<L>[], firstUnread: number | null): ChatRow<L>[] {
  const rows: ChatRow<L>[] = [];
  let kept: number | null = null;
  groups.forEach((group, index) => {
    const first = group.lines[0];
    const system = group.from === null;
    if (!system && (kept === null || !sameDay(kept, first.tsMs))) rows.push({ kind: "day", tsMs: first.tsMs });
    if (!system) kept = group.lines[group.lines.length - 1].tsMs;
    if (firstUnread !== null && first.id !== 0 && first.id === firstUnread) rows.push({ kind: "new" });
    rows.push({ kind: "group", group, index });
  });
  return rows;
}
