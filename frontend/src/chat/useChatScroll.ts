// The message list's scroll machine: at the bottom or not (told to the native side), older and newer
// history with their anchors, the first positioning of a window (a remembered reading position, the
// unread divider or the bottom), following the divider while late content loads, arrivals with their
// counter and announcement, jumps with their highlight, and the pills' state.
import { pageEvents } from "../events/pageEvents";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { isMotionReduced } from "../store/appearance";
import { dispatch } from "../store/store";
import type { U32, View } from "../store/view";
import {
  arrivalText,
  atBottomOf,
  BOTTOM_PX,
  dayPillLabel,
  dividerOf,
  DIVIDER_OFFSET_PX,
  HIGHLIGHT_MS,
  OLDER_LOOKAHEAD_PX,
  unreadLines,
  unreadPillShows,
  type DayEdge,
} from "./scrollRules";

/** The newest jump number handled by any pane of the page (a handled jump never repeats). */
let lastHandledJump = 0;
/** Reading positions of text channels left in the middle of their history, for the page's lifetime. */
const readingPositions = new Map<U32, { id: number; offset: number }>();

export interface Pills {
  counter: number;
  jumpButton: boolean;
  day: string | null;
  unread: boolean;
}

const NO_PILLS: Pills = { counter: 0, jumpButton: false, day: null, unread: false };

export interface ChatScroll {
  acked: number | null;
  pills: Pills;
  live: string;
  onScroll(): void;
  /** A wheel turn, pointer press or key in the list: the user moves by hand. */
  onUserMove(): void;
  loadOlder(): void;
  loadNewer(): void;
  jumpToPresent(): void;
  /** Hides the divider and the unread pill until the View brings another divider. */
  acknowledge(): void;
  markRead(): void;
  showUnread(): void;
  contentLoaded(): void;
}

const offsetIn = (el: Element, list: HTMLElement) => el.getBoundingClientRect().top - list.getBoundingClientRect().top;
const lineIn = (list: HTMLElement, id: number) => list.querySelector<HTMLElement>(`[data-message-id="${id}"]`);
/** The first line whose top is at or below the list's top edge, with its offset, or null. */
const firstShown = (list: HTMLElement): { id: number; offset: number } | null => {
  for (const node of list.querySelectorAll<HTMLElement>("[data-message-id]")) {
    const offset = offsetIn(node, list);
    if (offset >= 0) return { id: Number(node.dataset.messageId), offset };
  }
  return null;
};
/** The scroll height without the bottom padding, which grows while the jump button shows. */
const contentHeight = (el: HTMLElement) => el.scrollHeight - (parseFloat(getComputedStyle(el).paddingBottom) || 0);
const behavior = (): ScrollBehavior => (isMotionReduced() ? "auto" : "smooth");

/**
 * Runs the scroll machine of one chat pane over `list` (the scrolling element) and `olderRow` (the
 * top row that asks for older history when it comes near). `view` is the newest View.
 */
export function useChatScroll(list: RefObject<HTMLDivElement | null>, olderRow: RefObject<HTMLDivElement | null>, view: View, page: boolean, toast: (text: string) => void): ChatScroll {
  const viewRef = useRef(view);
  viewRef.current = view;
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const [acked, setAcked] = useState<number | null>(null);
  const ackedRef = useRef(acked);
  ackedRef.current = acked;
  const [pills, setPills] = useState<Pills>(NO_PILLS);
  const [live, setLive] = useState("");

  const atBottom = useRef(true);
  const sent = useRef<boolean | null>(null);
  const older = useRef<{ height: number; top: number; first: number | undefined; anchor: { id: number; offset: number } | null } | null>(null);
  const newer = useRef<{ last: number | undefined; id: number; offset: number } | null>(null);
  const pending = useRef(true);
  const readyEpoch = useRef<number | null>(view.chatReady ? view.chatEpoch : null);
  const following = useRef(false);
  const jumped = useRef(false);
  const counter = useRef(0);
  const jumpButton = useRef(false);
  // A smooth scroll to the present is underway: the distances it passes through on the way down
  // do not bring the button back. It ends at the bottom, on the user's own move or on a jump.
  const presenting = useRef(false);
  // The channel this pane shows: a page pane is made afresh for each text channel.
  const channel = useRef(view.openText);

  const report = useCallback((bottom: boolean) => {
    atBottom.current = bottom;
    if (sent.current !== bottom) {
      sent.current = bottom;
      dispatch({ type: "chatAtBottom", atBottom: bottom });
    }
  }, []);

  /** Measures the pills (unread and day) and publishes them with the counter and the button flag. */
  const measurePills = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const v = viewRef.current;
    const divider = dividerOf(v, ackedRef.current);
    const newRow = el.querySelector("[data-new-row]");
    const newBottom = newRow ? newRow.getBoundingClientRect().bottom - el.getBoundingClientRect().top : null;
    const unread = unreadPillShows(v, divider, unreadLines(v.chat, divider).length, newBottom);
    const top = el.getBoundingClientRect().top;
    const days: DayEdge[] = [...el.querySelectorAll<HTMLElement>("[data-day]")].map((d) => {
      const r = d.getBoundingClientRect();
      return { label: d.dataset.day ?? "", top: r.top - top, bottom: r.bottom - top };
    });
    const next: Pills = { counter: counter.current, jumpButton: jumpButton.current, day: dayPillLabel(days), unread };
    setPills((p) => (p.counter === next.counter && p.jumpButton === next.jumpButton && p.day === next.day && p.unread === next.unread ? p : next));
  }, [list]);

  const toDivider = useCallback(() => {
    const el = list.current;
    const row = el?.querySelector("[data-new-row]");
    if (!el || !row) return false;
    el.scrollTop += offsetIn(row, el) - DIVIDER_OFFSET_PX;
    return true;
  }, [list]);

  const loadOlder = useCallback(() => {
    const v = viewRef.current;
    const el = list.current;
    if (!v.chatMore || v.chatLoadingOlder || !el) return;
    older.current = { height: contentHeight(el), top: el.scrollTop, first: v.chat[0]?.id, anchor: firstShown(el) };
    dispatch({ type: "loadOlderChat" });
  }, [list]);

  const loadNewer = useCallback(() => {
    const v = viewRef.current;
    const el = list.current;
    if (!v.chatNewer || v.chatLoadingNewer || !el) return;
    const last = v.chat[v.chat.length - 1];
    const node = last ? lineIn(el, last.id) : null;
    newer.current = last && node ? { last: last.id, id: last.id, offset: offsetIn(node, el) } : null;
    dispatch({ type: "loadNewerChat" });
  }, [list]);

  const onScroll = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const v = viewRef.current;
    const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
    const bottom = atBottomOf(distance, v.chatNewer);
    report(bottom);
    if (bottom) presenting.current = false;
    jumpButton.current = v.chatNewer || (!presenting.current && distance > el.clientHeight);
    if (bottom) counter.current = 0;
    measurePills();
    if (el.scrollTop < BOTTOM_PX) loadOlder();
    if (distance < BOTTOM_PX) loadNewer();
  }, [list, report, measurePills, loadOlder, loadNewer]);

  const toBottom = useCallback(
    (smooth: boolean) => {
      const el = list.current;
      if (!el) return;
      if (smooth) el.scrollTo({ top: el.scrollHeight, behavior: behavior() });
      else el.scrollTop = el.scrollHeight;
    },
    [list],
  );

  const jumpToPresent = useCallback(() => {
    following.current = false;
    counter.current = 0;
    jumpButton.current = false;
    if (viewRef.current.chatNewer) dispatch({ type: "jumpToNewest" });
    else {
      presenting.current = true;
      toBottom(true);
      report(true);
    }
    measurePills();
  }, [toBottom, report, measurePills]);

  const acknowledge = useCallback(() => {
    const d = viewRef.current.chatDivider;
    if (d !== null) {
      ackedRef.current = d;
      setAcked(d);
    }
  }, []);

  const markRead = useCallback(() => {
    acknowledge();
    following.current = false;
    const ch = viewRef.current.openText;
    if (ch !== null) dispatch({ type: "markRead", channelId: ch });
    list.current?.focus({ preventScroll: true });
  }, [acknowledge, list]);

  const showUnread = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const row = el.querySelector("[data-new-row]");
    const top = row ? el.scrollTop + offsetIn(row, el) - DIVIDER_OFFSET_PX : 0;
    el.scrollTo({ top, behavior: behavior() });
  }, [list]);

  const contentLoaded = useCallback(() => {
    if (following.current) toDivider();
    else if (atBottom.current) toBottom(false);
  }, [toDivider, toBottom]);

  const onUserMove = useCallback(() => {
    following.current = false;
    presenting.current = false;
    jumped.current = false;
  }, []);

  // The pane appears: it tells its value; it goes away: it tells false and a page pane remembers
  // where the user was reading.
  useLayoutEffect(() => {
    const el = list.current;
    const ch = channel.current;
    report(atBottomOf(0, viewRef.current.chatNewer));
    return () => {
      if (page && ch !== null && el) {
        readingPositions.delete(ch);
        if (!atBottom.current && !viewRef.current.chatNewer && !jumped.current) {
          const top = el.getBoundingClientRect().top;
          const first = [...el.querySelectorAll<HTMLElement>("[data-message-id]")].find((n) => n.getBoundingClientRect().bottom > top);
          if (first) readingPositions.set(ch, { id: Number(first.dataset.messageId), offset: first.getBoundingClientRect().top - top });
        }
      }
      dispatch({ type: "chatAtBottom", atBottom: false });
    };
  }, [list, page, report]);

  // A new window starts at the bottom with its first positioning pending.
  const epochSeen = useRef(view.chatEpoch);
  const readySeen = useRef(view.chatReady);
  const seqSeen = useRef(view.chatSeq);
  const firstId = view.chat[0]?.id;
  const lastId = view.chat[view.chat.length - 1]?.id;
  const previews = view.chat.reduce((n, l) => n + l.previews.length, 0);
  const previewsSeen = useRef(previews);
  const chatSeen = useRef(view.chat);
  const dividerSeen = useRef(view.chatDivider);
  const ackedSeen = useRef(acked);

  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const v = viewRef.current;
    let measure = false;

    if (v.chatEpoch !== epochSeen.current) {
      epochSeen.current = v.chatEpoch;
      older.current = null;
      newer.current = null;
      pending.current = true;
      following.current = false;
      counter.current = 0;
      jumpButton.current = v.chatNewer;
      toBottom(false);
      report(!v.chatNewer);
      measure = true;
    }
    if (v.chatReady && !readySeen.current) {
      readyEpoch.current = v.chatEpoch;
      pending.current = true;
    }
    readySeen.current = v.chatReady;

    // Older lines put in front keep the lines on screen in place.
    const o = older.current;
    if (o && o.first !== firstId) {
      // The first line on screen stays where it was; rows above it that come or go (the loading row)
      // would throw off a height difference.
      const node = o.anchor ? lineIn(el, o.anchor.id) : null;
      if (node && o.anchor) el.scrollTop += offsetIn(node, el) - o.anchor.offset;
      else el.scrollTop = contentHeight(el) - o.height + o.top;
      older.current = null;
      measure = true;
    }
    // Newer lines put behind keep the remembered line at its height.
    const n = newer.current;
    if (n && n.last !== lastId) {
      const node = lineIn(el, n.id);
      if (node) el.scrollTop += offsetIn(node, el) - n.offset;
      newer.current = null;
      measure = true;
    }

    if (pending.current && v.chat.length > 0 && el.querySelector("[data-message-id]")) {
      pending.current = false;
      if (v.chatEpoch === readyEpoch.current) {
        const remembered = page && v.openText !== null ? readingPositions.get(v.openText) : undefined;
        const node = remembered ? lineIn(el, remembered.id) : null;
        if (remembered && node) {
          el.scrollTop += offsetIn(node, el) - remembered.offset;
          onScroll();
        } else if (toDivider()) {
          following.current = true;
          onScroll();
        } else toBottom(false);
        measure = true;
      }
    }

    // Arrivals.
    if (v.chatSeq !== seqSeen.current) {
      seqSeen.current = v.chatSeq;
      const line = v.chat[v.chat.length - 1];
      if (line) {
        const system = line.from === null;
        if (line.mine) following.current = false;
        else if (!atBottom.current && !system) {
          counter.current++;
          measure = true;
        } else if (!system && el.closest("[data-chat-pane]")?.contains(document.activeElement)) {
          const text = arrivalText(line, v.people);
          if (text !== null) setLive(text);
        }
        if (atBottom.current || line.mine) toBottom(!following.current);
      }
    } else if (v.chat !== chatSeen.current && atBottom.current && !following.current && !pending.current) toBottom(false);
    // Another window's lines or another divider can show or hide the pills without a scroll.
    if (v.chat !== chatSeen.current || v.chatDivider !== dividerSeen.current || acked !== ackedSeen.current) measure = true;
    chatSeen.current = v.chat;
    dividerSeen.current = v.chatDivider;
    ackedSeen.current = acked;

    // Late previews count as late content.
    if (previews !== previewsSeen.current) {
      previewsSeen.current = previews;
      if (following.current) toDivider();
    }

    // Jumps.
    const jump = v.chatJump;
    if (jump.seq < lastHandledJump) lastHandledJump = 0;
    if (jump.seq !== 0 && jump.seq !== lastHandledJump) {
      const node = lineIn(el, jump.id);
      if (node) {
        lastHandledJump = jump.seq;
        jumped.current = true;
        presenting.current = false;
        older.current = null;
        newer.current = null;
        pending.current = false;
        following.current = false;
        el.scrollTop += offsetIn(node, el) - (el.clientHeight - node.offsetHeight) / 2;
        node.dataset.highlight = "";
        const stamp = String(jump.seq);
        node.dataset.highlightSeq = stamp;
        setTimeout(() => {
          if (node.dataset.highlightSeq === stamp) delete node.dataset.highlight;
        }, HIGHLIGHT_MS);
        onScroll();
        measure = true;
      }
    }
    if (measure) measurePills();
  }, [view, acked, list, firstId, lastId, previews, page, toBottom, report, toDivider, onScroll, measurePills]);

  // The missed-jump counter raises a toast; the first value is the one the pane was born with.
  const missedSeen = useRef(view.chatJumpMissed);
  useEffect(() => {
    if (view.chatJumpMissed !== missedSeen.current) {
      missedSeen.current = view.chatJumpMissed;
      toastRef.current("The original message is no longer there");
    }
  }, [view.chatJumpMissed]);

  // The top row asks for older history when it comes within 120 px above the viewport.
  useEffect(() => {
    const row = olderRow.current;
    const el = list.current;
    if (!row || !el || typeof IntersectionObserver === "undefined") return;
    const watch = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && loadOlder(), { root: el, rootMargin: `${OLDER_LOOKAHEAD_PX}px 0px 0px 0px` });
    watch.observe(row);
    return () => watch.disconnect();
  }, [olderRow, list, loadOlder, view.chatMore, view.chatLoadingOlder, view.chatEpoch]);

  // A viewport that changes height (the window resized, the composer grown or shrunk) keeps a list
  // at the bottom there and a followed divider in its place, like late content does.
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let height = el.clientHeight;
    const watch = new ResizeObserver(() => {
      if (el.clientHeight === height) return;
      height = el.clientHeight;
      contentLoaded();
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [list, contentLoaded]);

  // The composer sent a message or asked to go to the present.
  useEffect(() => {
    const onSent = () => {
      following.current = false;
      if (page) acknowledge();
    };
    const onPresent = () => {
      if (page) acknowledge();
      jumpToPresent();
    };
    const offSent = pageEvents.on("sent", onSent);
    const offPresent = pageEvents.on("jumpToPresent", onPresent);
    return () => {
      offSent();
      offPresent();
    };
  }, [page, acknowledge, jumpToPresent]);

  return { acked, pills, live, onScroll, onUserMove, loadOlder, loadNewer, jumpToPresent, acknowledge, markRead, showUnread, contentLoaded };
}
