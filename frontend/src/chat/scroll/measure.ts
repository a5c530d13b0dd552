// What the chat list's hook reads of the list and the View for the scroll machine: the geometry,
// the history flags, the View's facts with what the list draws of them, the history anchors' lines
// and the reading position a pane leaves.
import type { View } from "../../store/view";
import type { Geometry, History, LineAt, NewerAnchor, OlderAnchor, ScrollState, ViewFacts } from "./machine";
import { dayLabel } from "../../store/display";
import { dayPillLabel, dividerOf, unreadLines, unreadPillShows, type DayEdge } from "./rules";

export const offsetIn = (el: Element, list: HTMLElement) => el.getBoundingClientRect().top - list.getBoundingClientRect().top;
export const lineIn = (list: HTMLElement, id: number) => list.querySelector<HTMLElement>(`[data-message-id="${id}"]`);
/** The first line whose top is at or below the list's top edge, with its offset, or null. */
const firstShown = (list: HTMLElement): LineAt | null => {
  for (const node of list.querySelectorAll<HTMLElement>("[data-message-id]")) {
    const offset = offsetIn(node, list);
    if (offset >= 0) return { id: Number(node.dataset.messageId), offset };
  }
  return null;
};
/** The scroll height without the bottom padding, which grows while the jump button shows. */
export const contentHeight = (el: HTMLElement) => el.scrollHeight - (parseFloat(getComputedStyle(el).paddingBottom) || 0);

export const geometryOf = (el: HTMLElement): Geometry => ({ scrollTop: el.scrollTop, scrollHeight: el.scrollHeight, clientHeight: el.clientHeight });
/** The history flags of `v` over a list that does not draw the first `hidden` lines. */
export const historyOf = (v: View, hidden: number): History => ({
  more: v.chatMore,
  loadingOlder: v.chatLoadingOlder,
  newer: v.chatNewer,
  loadingNewer: v.chatLoadingNewer,
  hidden,
  drawn: v.chat.length - hidden,
});
export const previewsOf = (v: View) => v.chat.reduce((n, l) => n + l.previews.length, 0);

/** The first line whose bottom edge lies below the list's top edge, with its offset, or null. */
export function readingPositionOf(list: HTMLElement): LineAt | null {
  const top = list.getBoundingClientRect().top;
  const first = [...list.querySelectorAll<HTMLElement>("[data-message-id]")].find((n) => n.getBoundingClientRect().bottom > top);
  return first ? { id: Number(first.dataset.messageId), offset: first.getBoundingClientRect().top - top } : null;
}

/**
 * The facts of `v` for the machine, read over the list `el` that does not draw the first `hidden`
 * lines; `remembered` is the open channel's reading position.
 */
export function factsOf(el: HTMLElement, v: View, acked: number | null, remembered: LineAt | undefined, hidden: number): ViewFacts {
  const jumpAt = v.chatJump.seq !== 0 ? v.chat.findIndex((l) => l.id === v.chatJump.id) : -1;
  return {
    epoch: v.chatEpoch,
    ready: v.chatReady,
    seq: v.chatSeq,
    chatNewer: v.chatNewer,
    chat: v.chat,
    people: v.people,
    divider: v.chatDivider,
    acked,
    previews: previewsOf(v),
    jump: v.chatJump,
    drawn: el.querySelector("[data-message-id]") !== null,
    firstDrawn: v.chat[hidden]?.id,
    dividerDrawn: el.querySelector("[data-new-row]") !== null,
    remembered: remembered && lineIn(el, remembered.id) ? remembered : null,
    jumpDrawn: v.chatJump.seq !== 0 && lineIn(el, v.chatJump.id) !== null,
    jumpHidden: jumpAt >= 0 && jumpAt < hidden,
    focusInPane: el.closest("[data-chat-pane]")?.contains(document.activeElement) ?? false,
  };
}

/**
 * What an older load (or the drawing of earlier lines) of `v` remembers of the list that does not draw
 * the first `hidden` lines: its content height, scroll top, first drawn line and first line on screen.
 */
export const olderAnchorOf = (el: HTMLElement, v: View, hidden: number): OlderAnchor => ({ height: contentHeight(el), top: el.scrollTop, first: v.chat[hidden]?.id, line: firstShown(el) });

/** What a newer load of `v` remembers: the last line and its offset, or null when it is not drawn. */
export function newerAnchorOf(el: HTMLElement, v: View): NewerAnchor | null {
  const last = v.chat[v.chat.length - 1];
  const node = last ? lineIn(el, last.id) : null;
  return last && node ? { last: last.id, id: last.id, offset: offsetIn(node, el) } : null;
}

export interface Pills {
  counter: number;
  jumpButton: boolean;
  day: string | null;
  unread: boolean;
}

/** The rows a list does not draw, above the ones it does: the day dividers' times and whether the unread divider is one. */
export interface RowsAbove {
  daysAbove: readonly number[];
  newAbove: boolean;
}

/**
 * The pills over the list `el`: the unread and day pills as measured, the counter and button flag of
 * `s`. Rows not drawn count as far above the viewport.
 */
export function pillsOf(el: HTMLElement, v: View, acked: number | null, s: ScrollState, above: RowsAbove): Pills {
  const divider = dividerOf(v, acked);
  const top = el.getBoundingClientRect().top;
  const newRow = el.querySelector("[data-new-row]");
  const newBottom = newRow ? newRow.getBoundingClientRect().bottom - top : above.newAbove ? -Infinity : null;
  const now = Date.now();
  const hiddenDays: DayEdge[] = above.daysAbove.map((ts) => ({ label: dayLabel(ts, now), top: -Infinity, bottom: -Infinity }));
  const unread = unreadPillShows(v, divider, unreadLines(v.chat, divider).length, newBottom);
  const days: DayEdge[] = hiddenDays.concat([...el.querySelectorAll<HTMLElement>("[data-day]")].map((d) => {
    const r = d.getBoundingClientRect();
    return { label: d.dataset.day ?? "", top: r.top - top, bottom: r.bottom - top };
  }));
  return { counter: s.counter, jumpButton: s.jumpButton, day: dayPillLabel(days), unread };
}
