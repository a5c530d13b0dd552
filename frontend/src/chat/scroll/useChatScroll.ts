// The message list's scroll hook: it measures the list (measure.ts), hands what happens to the
// scroll machine (machine.ts) and carries out the machine's effects on the list (moveList.ts), the
// store and the pills. It also owns what needs no machine: the acknowledged divider, the observers and
// which of the window's lines are drawn (drawn.ts).
import { pageEvents } from "../../events/pageEvents";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { afterFirstFrame } from "../../kit/afterFirstFrame";
import { isMotionReduced } from "../../store/appearance";
import { dispatch } from "../../store/store";
import type { View } from "../../store/view";
import { initialScroll, remembersPosition, stepScroll, type ScrollEffect, type ScrollEvent, type ScrollState } from "./machine";
import { factsOf, geometryOf, historyOf, newerAnchorOf, olderAnchorOf, pillsOf, previewsOf, readingPositionOf, type Pills } from "./measure";
import { moveList } from "./moveList";
import { usePaneMemory } from "./memory";
import { dividerOf, OLDER_LOOKAHEAD_PX, unreadLines } from "./rules";
import { drawFewer, drawIncluding, drawMoreAbove, openingDraw, type DrawFrom } from "./drawn";
import type { ChatRow, GroupLine } from "../../chatmodel/grouping";

const NO_PILLS: Pills = { counter: 0, jumpButton: false, day: null, unread: false };

/** What the list draws of the window, as the list tells it back (`ChatScroll.drawn`). */
export interface DrawnPart {
  /** The window's lines not drawn, all before the first drawn one. */
  hidden: number;
  /** The times of the day dividers not drawn. */
  daysAbove: number[];
  /** Whether the unread divider is among the rows not drawn. */
  newAbove: boolean;
  /** The rows drawn. */
  rows: readonly ChatRow<GroupLine>[];
}

const ALL_DRAWN: DrawnPart = { hidden: 0, daysAbove: [], newAbove: false, rows: [] };

/** What a pane draws of its window (`epoch`): from `from` on, and `rest` on once its opening's first frame is painted. */
interface Draw {
  epoch: number;
  /** Whether the window's lines had come when this was chosen. */
  opened: boolean;
  from: DrawFrom;
  rest?: DrawFrom;
}

export interface ChatScroll {
  acked: number | null;
  /** The window's lines to draw: this line id on, or all. */
  drawFrom: DrawFrom;
  /** The list sets what it draws of `drawFrom` here as it renders. */
  drawn: { current: DrawnPart };
  /** The list draws every line of the window (what it calls when `drawFrom` leaves none out). */
  drawAll(): void;
  pills: Pills;
  live: string;
  onScroll(): void;
  /** The list's scrolling came to rest. */
  onScrollEnd(): void;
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

const behavior = (): ScrollBehavior => (isMotionReduced() ? "auto" : "smooth");

/**
 * Runs the scroll machine of one chat pane over `list` (the scrolling element) and `olderRow` (the
 * top row that asks for older history when it comes near). `view` is the newest View; `page` tells
 * the text channel page's pane from the call chat panel's.
 */
export function useChatScroll(list: RefObject<HTMLDivElement | null>, olderRow: RefObject<HTMLDivElement | null>, view: View, page: boolean, toast: (text: string) => void): ChatScroll {
  const memory = usePaneMemory();
  const viewRef = useRef(view);
  viewRef.current = view;
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const [acked, setAcked] = useState<number | null>(null);
  const ackedRef = useRef(acked);
  ackedRef.current = acked;
  const [pills, setPills] = useState<Pills>(NO_PILLS);
  const [live, setLive] = useState("");
  // The channel this pane shows: a page pane is made afresh for each text channel.
  const channel = useRef(view.openText);
  const machine = useRef<ScrollState | null>(null);
  const drawn = useRef<DrawnPart>(ALL_DRAWN);
  // What a window draws is chosen once, when its lines first come, around where it opens: the
  // remembered line, the first unread line or a jumped-to line, else the newest lines. Of the newest
  // lines its first frame draws a few (`first`), and the rest (`rest`) once that frame is painted.
  const opening = (v: View): Draw => {
    const opened = v.chatReady && v.chat.length > 0;
    if (!opened) return { epoch: v.chatEpoch, opened, from: null };
    const remembered = page && v.openText !== null ? memory.readingPositions.get(v.openText)?.id : undefined;
    const jump = v.chatJump.seq !== 0 && v.chatJump.seq !== memory.lastJump ? v.chatJump.id : undefined;
    const firstUnread = unreadLines(v.chat, dividerOf(v, acked))[0]?.id;
    const open = openingDraw(v.chat, [remembered, firstUnread, jump]);
    return { epoch: v.chatEpoch, opened, from: open.first, rest: open.first === open.from ? undefined : open.from };
  };
  const [draw, setDraw] = useState<Draw>(() => opening(view));
  if (draw.epoch !== view.chatEpoch || (!draw.opened && view.chatReady && view.chat.length > 0)) setDraw(opening(view));
  const drawRef = useRef(draw);
  drawRef.current = draw;
  // Whether the rest of the opening may be drawn: from the first frame's end, or before it when the
  // first lines leave room above them.
  const restDue = useRef(false);
  /** Draws `from` on; whatever was left of the opening is then drawn or let go. */
  const drawFrom = useCallback((from: DrawFrom) => setDraw((d) => (d.from === from && d.rest === undefined ? d : { ...d, from, rest: undefined })), []);
  /** Draws every line from now on: nothing is left above what is drawn, so history put in front is drawn too. */
  const drawAll = useCallback(() => drawFrom(null), [drawFrom]);
  machine.current ??= initialScroll({ epoch: view.chatEpoch, ready: view.chatReady, seq: view.chatSeq, chat: view.chat, divider: view.chatDivider, acked: null, previews: previewsOf(view) });

  /** Measures the pills (unread and day) and publishes them with the counter and the button flag. */
  const publishPills = useCallback((el: HTMLElement, s: ScrollState) => {
    const next = pillsOf(el, viewRef.current, ackedRef.current, s, drawn.current);
    setPills((p) => (p.counter === next.counter && p.jumpButton === next.jumpButton && p.day === next.day && p.unread === next.unread ? p : next));
  }, []);

  /** Feeds an event to the machine and carries out its effects in order. */
  const run = useMemo(() => {
    const carry = (el: HTMLElement, e: ScrollEffect) => {
      const v = viewRef.current;
      switch (e.kind) {
        case "sendAtBottom":
          dispatch({ type: "chatAtBottom", atBottom: e.atBottom });
          break;
        case "rescan":
          step({ type: "scrolled", at: geometryOf(el), history: historyOf(v, drawn.current.hidden) });
          break;
        case "anchorOlder":
          step({ type: "olderAnchored", anchor: olderAnchorOf(el, v, drawn.current.hidden), hidden: drawn.current.hidden });
          break;
        case "drawOlder": {
          const d = drawRef.current;
          // Near the top of an opening's first lines: the rest of the opening, once it is due (which
          // asks again).
          if (d.rest !== undefined && !restDue.current) break;
          drawFrom(d.rest !== undefined ? d.rest : drawMoreAbove(v.chat, d.from, e.first));
          break;
        }
        case "drawLine":
          drawFrom(drawIncluding(v.chat, drawRef.current.from, e.id));
          break;
        case "anchorNewer":
          step({ type: "newerAnchored", anchor: newerAnchorOf(el, v) });
          break;
        case "anchorFewer": {
          const from = drawFewer(v.chat, drawn.current);
          if (from !== undefined) step({ type: "fewerAnchored", anchor: olderAnchorOf(el, v, drawn.current.hidden), from });
          break;
        }
        case "drawFrom":
          drawFrom(e.from);
          break;
        case "sendLoadOlder":
          dispatch({ type: "loadOlderChat" });
          break;
        case "sendLoadNewer":
          dispatch({ type: "loadNewerChat" });
          break;
        case "sendJumpToNewest":
          dispatch({ type: "jumpToNewest" });
          break;
        case "announce":
          setLive(e.text);
          break;
        case "lastJump":
          memory.lastJump = e.seq;
          break;
        case "pills":
          if (machine.current) publishPills(el, machine.current);
          break;
        default:
          moveList(el, e, behavior());
      }
    };
    const step = (event: ScrollEvent) => {
      const el = list.current;
      if (!el || !machine.current) return;
      const next = stepScroll(machine.current, event, page);
      machine.current = next.state;
      for (const effect of next.effects) carry(el, effect);
    };
    return step;
  }, [list, page, memory, publishPills, drawFrom]);

  const onScroll = useCallback(() => {
    const el = list.current;
    if (el) run({ type: "scrolled", at: geometryOf(el), history: historyOf(viewRef.current, drawn.current.hidden) });
  }, [list, run]);

  const onScrollEnd = useCallback(() => run({ type: "scrollEnded" }), [run]);

  const onUserMove = useCallback(() => {
    const el = list.current;
    if (el) run({ type: "userMoved", at: geometryOf(el), chatNewer: viewRef.current.chatNewer });
  }, [list, run]);

  const loadOlder = useCallback(() => run({ type: "olderWanted", history: historyOf(viewRef.current, drawn.current.hidden) }), [run]);
  const loadNewer = useCallback(() => run({ type: "newerWanted", history: historyOf(viewRef.current, drawn.current.hidden) }), [run]);
  const jumpToPresent = useCallback(() => run({ type: "jumpToPresent", chatNewer: viewRef.current.chatNewer }), [run]);
  const contentLoaded = useCallback(() => run({ type: "contentLoaded" }), [run]);

  const acknowledge = useCallback(() => {
    const d = viewRef.current.chatDivider;
    if (d !== null) {
      ackedRef.current = d;
      setAcked(d);
    }
  }, []);

  const markRead = useCallback(() => {
    acknowledge();
    run({ type: "stopFollowing" });
    const ch = viewRef.current.openText;
    if (ch !== null) dispatch({ type: "markRead", channelId: ch });
    list.current?.focus({ preventScroll: true });
  }, [acknowledge, list, run]);

  const showUnread = useCallback(() => run({ type: "showUnread" }), [run]);

  // The pane appears: it tells its value; it goes away: it tells false and a page pane remembers
  // where the user was reading.
  useLayoutEffect(() => {
    const el = list.current;
    const ch = channel.current;
    run({ type: "shown", chatNewer: viewRef.current.chatNewer });
    return () => {
      if (page && ch !== null && el && machine.current) {
        memory.readingPositions.delete(ch);
        if (remembersPosition(machine.current, viewRef.current.chatNewer)) {
          const at = readingPositionOf(el);
          if (at) memory.readingPositions.set(ch, at);
        }
      }
      dispatch({ type: "chatAtBottom", atBottom: false });
    };
  }, [list, page, run, memory]);

  // Every View, every acknowledgement and every change of what is drawn: the window, then the lines,
  // then a jump.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const v = viewRef.current;
    const facts = factsOf(el, v, acked, page && v.openText !== null ? memory.readingPositions.get(v.openText) : undefined, drawn.current.hidden);
    run({ type: "window", view: facts });
    run({ type: "lines", view: facts });
    run({ type: "jump", view: facts, lastJump: memory.lastJump });
  }, [view, acked, draw, list, page, run, memory]);

  // The rest of an opening comes above its first lines as an earlier part of the window does, under
  // the older anchor that keeps the lines on screen in place: once the first frame is on screen, or
  // before it when the first lines do not fill the list.
  useLayoutEffect(() => {
    const el = list.current;
    restDue.current = false;
    if (!el || draw.rest === undefined || drawn.current.hidden === 0) return;
    const drawRest = () => {
      restDue.current = true;
      run({ type: "olderWanted", history: historyOf(viewRef.current, drawn.current.hidden) });
    };
    if (el.scrollHeight <= el.clientHeight) return drawRest();
    return afterFirstFrame(drawRest);
  }, [draw, list, run]);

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
  }, [olderRow, list, loadOlder, view.chatMore, view.chatLoadingOlder, view.chatEpoch, draw.from]);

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
      run({ type: "stopFollowing" });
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
  }, [page, acknowledge, jumpToPresent, run]);

  return { acked, drawFrom: draw.from, drawn, drawAll, pills, live, onScroll, onScrollEnd, onUserMove, loadOlder, loadNewer, jumpToPresent, acknowledge, markRead, showUnread, contentLoaded };
}
