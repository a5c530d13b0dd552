// The message list's scroll decisions that need no layout engine: whether the list counts as at the
// bottom, the unread count, when the unread pill shows, the day pill's label, and the live text of
// an arriving line. The list measures its elements and hands the numbers in.
import { plainSnippet } from "../../chatmodel/mentions";
import { snippetSource } from "../../format/snippet";
import type { ChatView, PersonView, View } from "../../store/view";

/** Distance from the bottom (px) under which the list counts as at the bottom. */
export const BOTTOM_PX = 80;
/** Where the unread divider stands below the top of the viewport (px). */
export const DIVIDER_OFFSET_PX = 24;
/** How far above the viewport the top row starts an older load (px). */
export const OLDER_LOOKAHEAD_PX = 120;
/** How long a line jumped to stays highlighted (ms). */
export const HIGHLIGHT_MS = 1600;
const DAY_PILL_PAST_PX = 4;
const DAY_PILL_NEXT_PX = 32;

/** Whether the list is at the bottom: nothing newer waits and less than 80 px remain below. */
export function atBottomOf(distanceFromBottom: number, chatNewer: boolean): boolean {
  return !chatNewer && distanceFromBottom < BOTTOM_PX;
}

/** The divider value while it applies (a text channel open, a divider set and not acknowledged). */
export function dividerOf(view: Pick<View, "openText" | "chatDivider">, acknowledged: number | null): number | null {
  if (view.openText === null || view.chatDivider === null || view.chatDivider === acknowledged) return null;
  return view.chatDivider;
}

/** The loaded lines after the divider that are not the user's own. */
export function unreadLines(chat: readonly ChatView[], divider: number | null): ChatView[] {
  if (divider === null) return [];
  return chat.filter((l) => l.id > divider && !l.mine);
}

/**
 * Whether the unread pill shows. `newRowBottom` is the bottom edge of the "New messages" row relative
 * to the top of the viewport, or null when that row is not drawn.
 */
export function unreadPillShows(
  view: Pick<View, "chat" | "chatMore">,
  divider: number | null,
  unread: number,
  newRowBottom: number | null,
): boolean {
  if (divider === null || unread < 1) return false;
  if (newRowBottom !== null) return newRowBottom < 0;
  const first = view.chat.find((l) => l.id !== 0);
  return view.chatMore && first !== undefined && first.id > divider;
}

/** A day divider as measured: its label and its edges relative to the top of the viewport. */
export interface DayEdge {
  label: string;
  top: number;
  bottom: number;
}

/**
 * The day pill's label for the day dividers in list order, or null when the pill hides: the last
 * divider whose bottom is at most 4 px below the top, unless the next one is closer than 32 px, and
 * never a lone "Today".
 */
export function dayPillLabel(days: readonly DayEdge[]): string | null {
  if (days.length === 1 && days[0].label === "Today") return null;
  let at = -1;
  for (let k = 0; k < days.length; k++) if (days[k].bottom <= DAY_PILL_PAST_PX) at = k;
  if (at < 0) return null;
  const next = days[at + 1];
  if (next && next.top < DAY_PILL_NEXT_PX) return null;
  return days[at].label;
}

/** "3 new messages" or "1 new message". */
export function newMessagesText(n: number): string {
  return `${n} new ${n === 1 ? "message" : "messages"}`;
}

/** What the polite live region says for an arriving line, or null for system and deleted lines. */
export function arrivalText(line: ChatView, people: readonly PersonView[]): string | null {
  if (line.from === null || line.deleted) return null;
  const what = line.text.trim() === "" ? (line.files.length > 0 ? "sent a file" : "") : plainSnippet(snippetSource(line.text), people);
  return `${line.from}: ${what}`;
}
