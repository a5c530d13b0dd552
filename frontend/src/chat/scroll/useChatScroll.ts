// The message list's scroll hook: it measures the list (measure.ts), hands what happens to the
// scroll machine (machine.ts) and carries out the machine's effects on the list (moveList.ts), the
// store and the pills. It also owns what needs no machine: the acknowledged divider and the observers.
import { pageEvents } from "../../events/pageEvents";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { isMotionReduced } from "../../store/appearance";
import { dispatch } from "../../store/store";
import type { View } from "../../store/view";
import { initialScroll, remembersPosition, stepScroll, type ScrollEffect, type ScrollEvent, type ScrollState } from "./machine";
import { factsOf, geometryOf, historyOf, newerAnchorOf, olderAnchorOf, pillsOf, previewsOf, readingPositionOf, type Pills } from "./measure";
import { moveList } from "./moveList";
import { usePaneMemory } from "./memory";
import { OLDER_LOOKAHEAD_PX } from "./rules";

const NO_PILLS: Pills = { counter: 0, jumpButton: false, day: null, unread: false };

export interface ChatScroll {
  acked: number | null;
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
  machine.current ??= initialScroll({ epoch: view.chatEpoch, ready: view.chatReady, seq: view.chatSeq, chat: view.chat, divider: view.chatDivider, acked: null, previews: previewsOf(view) });

  /** Measures the pills (unread and day) and publishes them with the counter and the button flag. */
  const publishPills = useCallback((el: HTMLElement, s: ScrollState) => {
    const next = pillsOf(el, viewRef.current, ackedRef.current, s);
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
          step({ type: "scrolled", at: geometryOf(el), history: historyOf(v) });
          break;
        case "anchorOlder":
          step({ type: "olderAnchored", anchor: olderAnchorOf(el, v) });
          break;
        case "anchorNewer":
          step({ type: "newerAnchored", anchor: newerAnchorOf(el, v) });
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
  }, [list, page, memory, publishPills]);

  const onScroll = useCallback(() => {
    const el = list.current;
    if (el) run({ type: "scrolled", at: geometryOf(el), history: historyOf(viewRef.current) });
  }, [list, run]);

  const onScrollEnd = useCallback(() => run({ type: "scrollEnded" }), [run]);

  const onUserMove = useCallback(() => {
    const el = list.current;
    if (el) run({ type: "userMoved", at: geometryOf(el), chatNewer: viewRef.current.chatNewer });
  }, [list, run]);

  const loadOlder = useCallback(() => run({ type: "olderWanted", history: historyOf(viewRef.current) }), [run]);
  const loadNewer = useCallback(() => run({ type: "newerWanted", history: historyOf(viewRef.current) }), [run]);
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

  // Every View and every acknowledgement: the window, then the lines, then a jump.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const v = viewRef.current;
    const facts = factsOf(el, v, acked, page && v.openText !== null ? memory.readingPositions.get(v.openText) : undefined);
    run({ type: "window", view: facts });
    run({ type: "lines", view: facts });
    run({ type: "jump", view: facts, lastJump: memory.lastJump });
  }, [view, acked, list, page, run, memory]);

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

  return { acked, pills, live, onScroll, onScrollEnd, onUserMove, loadOlder, loadNewer, jumpToPresent, acknowledge, markRead, showUnread, contentLoaded };
}
