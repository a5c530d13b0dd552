// Which of a window's lines the message list draws. A list of hundreds of lines costs seconds to build
// and lay out, so a long window opens drawing the lines around where it is positioned (the newest
// lines, the unread divider, a remembered line or a jumped-to line) and draws earlier lines in chunks
// as the reader comes near the top of what is drawn, under the same anchor as history put in front.
// One that opens at its newest lines draws the few that fill the list first, and the rest of its
// opening once that frame is painted. A
// window of a few pages of history is drawn whole. A list that follows the newest lines at its very
// end lets its earliest drawn lines go once it draws more than `DRAWN_MOST`, so that a busy chat holds
// a bounded number of drawn lines however long it runs; a reader up in history keeps all it drew.
// Groups are drawn whole, except one that reaches far above the first drawn line (one author posting
// for a long while): that group is drawn from the first drawn line on, which shows as a group's start.
import type { ChatRow, GroupLine } from "../../chatmodel/grouping";

/** The most lines a window may have to be drawn whole from the start. */
export const WHOLE_LINES = 150;
/** Lines drawn at the end of a long window that opens at the bottom. */
export const TAIL_LINES = 30;
/**
 * Of those, the lines its first frame draws when they fill the list: the lines above them cost the
 * first frame as much as the ones on screen, so they follow once it is painted.
 */
export const FIRST_LINES = 12;
/** Lines drawn above a line the window opens at or jumps to. */
export const MARGIN_LINES = 20;
/** Lines drawn more each time the reader comes near the top of what is drawn. */
export const CHUNK_LINES = 40;

/** The most lines drawn while the reader follows the newest ones at the end of the list. */
export const DRAWN_MOST = 150;
/** The lines (at least) that stay drawn at the end when the earliest drawn ones go. */
export const KEPT_LINES = 100;

/** A group reaching more lines than this above the first drawn line is drawn from that line on. */
export const CUT_LINES = CHUNK_LINES;

/** The id lines are drawn from (every line with this id or newer, and lines not yet sent), or null for all. */
export type DrawFrom = number | null;

/** The index of the first drawn line of `chat`: the first line at or after `from`, or a line not yet sent. */
export function drawnStart(chat: readonly Pick<GroupLine, "id">[], from: DrawFrom): number {
  if (from === null) return 0;
  const k = chat.findIndex((l) => l.id === 0 || l.id >= from);
  return k < 0 ? chat.length : k;
}

/** The value that draws from index `k` of `chat` on: null when that is every line. */
function fromIndex(chat: readonly Pick<GroupLine, "id">[], k: number): DrawFrom {
  return k <= 0 ? null : chat[k].id;
}

/** What a window opens drawing, and what of it its first frame draws. */
export interface Opening {
  from: DrawFrom;
  /** The first frame's part of `from`: the same, or from later lines when the window opens at its newest lines. */
  first: DrawFrom;
}

/**
 * What a window over `chat` opens drawing: every line of a window of at most `WHOLE_LINES`; else from
 * `MARGIN_LINES` above the earliest of `targets` (line ids the list positions at; ids not in the
 * window are left out), else the last `TAIL_LINES`, of which the first frame draws `FIRST_LINES`.
 */
export function openingDraw(chat: readonly Pick<GroupLine, "id">[], targets: readonly (number | null | undefined)[]): Opening {
  if (chat.length <= WHOLE_LINES) return { from: null, first: null };
  const at = targets.map((id) => (id == null || id === 0 ? -1 : chat.findIndex((l) => l.id === id))).filter((k) => k >= 0);
  if (at.length > 0) {
    const from = fromIndex(chat, Math.min(...at) - MARGIN_LINES);
    return { from, first: from };
  }
  return { from: fromIndex(chat, chat.length - TAIL_LINES), first: fromIndex(chat, chat.length - FIRST_LINES) };
}

/** What draws `CHUNK_LINES` more above the line of `first` (the first drawn line when asked). */
export function drawMoreAbove(chat: readonly Pick<GroupLine, "id">[], from: DrawFrom, first: number | undefined): DrawFrom {
  const at = first === undefined ? -1 : chat.findIndex((l) => l.id === first);
  const k = (at < 0 ? drawnStart(chat, from) : at) - CHUNK_LINES;
  return fromIndex(chat, Math.min(k, drawnStart(chat, from)));
}

/** What also draws the line of `id` with `MARGIN_LINES` above it; `from` itself when it is drawn already or not in the window. */
export function drawIncluding(chat: readonly Pick<GroupLine, "id">[], from: DrawFrom, id: number): DrawFrom {
  const at = chat.findIndex((l) => l.id === id);
  if (at < 0 || at >= drawnStart(chat, from)) return from;
  return fromIndex(chat, at - MARGIN_LINES);
}

/** The rows the list draws and what lies above them. */
export interface DrawnRows<L extends GroupLine> {
  rows: ChatRow<L>[];
  /** The lines of the window not drawn, all before the drawn ones. */
  hidden: number;
  /** The times of the day dividers not drawn, in list order. */
  daysAbove: number[];
  /** Whether the unread divider is among the rows not drawn. */
  newAbove: boolean;
}

/**
 * The rows of `rows` (built over `chat`) that draw the lines from `from` on: from the group holding the
 * first drawn line, with the day and unread dividers right before it. That group is drawn whole unless
 * more than `CUT_LINES` of its lines come before the first drawn line; then its row holds the lines from
 * there on and `head` names the group's first line.
 */
export function drawnRows<L extends GroupLine>(rows: readonly ChatRow<L>[], chat: readonly L[], from: DrawFrom): DrawnRows<L> {
  const start = drawnStart(chat, from);
  if (start === 0) return { rows: [...rows], hidden: 0, daysAbove: [], newAbove: false };
  const firstDrawn = chat[start];
  let r = rows.findIndex((row) => row.kind === "group" && row.group.lines.includes(firstDrawn));
  if (r < 0) r = rows.length;
  const held = rows[r];
  const at = held?.kind === "group" ? held.group.lines.indexOf(firstDrawn) : 0;
  if (held?.kind === "group" && at > CUT_LINES) {
    const above = rows.slice(0, r);
    const cut: ChatRow<L> = { ...held, group: { ...held.group, lines: held.group.lines.slice(at) }, head: held.head ?? held.group.lines[0].id };
    return { rows: [cut, ...rows.slice(r + 1)], hidden: start, ...dividersOf(above) };
  }
  while (r > 0 && rows[r - 1].kind !== "group") r--;
  const above = rows.slice(0, r);
  const hidden = above.reduce((n, row) => n + (row.kind === "group" ? row.group.lines.length : 0), 0);
  if (hidden === 0) return { rows: [...rows], hidden: 0, daysAbove: [], newAbove: false };
  return { rows: rows.slice(r), hidden, ...dividersOf(above) };
}

/** The dividers among `above`, rows not drawn. */
function dividersOf(above: readonly ChatRow<GroupLine>[]): Pick<DrawnRows<GroupLine>, "daysAbove" | "newAbove"> {
  return {
    daysAbove: above.flatMap((row) => (row.kind === "day" ? [row.tsMs] : [])),
    newAbove: above.some((row) => row.kind === "new"),
  };
}

/** Whether a list that draws `drawn` lines at its end draws more than it keeps while following. */
export const drawsTooMany = (drawn: number) => drawn > DRAWN_MOST;

/**
 * What draws fewer lines of `chat` when more than `DRAWN_MOST` are drawn: from the latest group of the
 * drawn `rows` (the window's lines from index `hidden` on) that leaves at least `KEPT_LINES` drawn, or
 * from inside a group that would otherwise keep more than `CUT_LINES` lines beyond those (drawnRows
 * cuts it there). Undefined when nothing can go: few lines drawn, or only lines not yet sent.
 */
export function drawFewer(chat: readonly Pick<GroupLine, "id">[], part: { hidden: number; rows: readonly ChatRow<GroupLine>[] }): DrawFrom | undefined {
  if (!drawsTooMany(chat.length - part.hidden)) return undefined;
  // The latest first drawn line that leaves KEPT_LINES drawn.
  const keep = chat.length - KEPT_LINES;
  let start = part.hidden;
  let from = part.hidden;
  for (const row of part.rows) {
    if (row.kind !== "group") continue;
    if (start > keep) break;
    // A line not yet sent has no id to draw from.
    if (chat[start]?.id !== 0) from = start;
    const end = start + row.group.lines.length;
    if (keep < end && keep - start > CUT_LINES && chat[keep].id !== 0) from = keep;
    start = end;
  }
  return from === part.hidden ? undefined : fromIndex(chat, from);
}
