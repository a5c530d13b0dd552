// The message list's scroll machine: a state, an event, the next state and the effects for the hook
// to carry out. It holds whether the list is at the bottom (and what the native side was last told),
// the history anchors, the first positioning of a window, following the divider, the arrival counter,
// the jump button's flag and the smooth way to the present. It also asks for earlier lines of the window
// to be drawn when the reader nears the top of what is drawn, or jumps to a line not drawn, and asks for
// the earliest drawn lines to go when a list that follows the newest ones draws too many. It measures
// nothing: the hook reads the list and hands the numbers in, then scrolls, draws, loads and publishes as
// the effects say.
import type { ChatView, PersonView } from "../../store/view";
import { drawsTooMany, type DrawFrom } from "./drawn";
import { arrivalText, atBottomOf, BOTTOM_PX } from "./rules";

/** A line and its offset from the top of the viewport (px). */
export interface LineAt {
  id: number;
  offset: number;
}

/** What an older load remembers to keep the lines on screen in place. */
export interface OlderAnchor {
  height: number;
  top: number;
  /** The first drawn line's id when the load (or the drawing of earlier lines) was asked for. */
  first: number | undefined;
  /** The first line on screen, when one was. */
  line: LineAt | null;
  /** Taken at rest at the end to draw fewer lines: the list goes back to its very end once they go. */
  atEnd?: true;
}

/** What a newer load remembers: the last line's id and where it stood. */
export interface NewerAnchor extends LineAt {
  last: number;
}

/** The list's scroll geometry (px). */
export interface Geometry {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/**
 * The View's history flags: more lines before the window, lines after it, and the loads underway; and
 * how many of the window's lines before the first drawn one the list does not draw, and how many it
 * draws.
 */
export interface History {
  more: boolean;
  loadingOlder: boolean;
  newer: boolean;
  loadingNewer: boolean;
  hidden: number;
  drawn: number;
}

/** The View's fields the machine watches, with what the list draws of them. */
export interface ViewFacts {
  epoch: number;
  ready: boolean;
  seq: number;
  chatNewer: boolean;
  /** The lines; a new array is a change of the window's content. */
  chat: readonly ChatView[];
  people: readonly PersonView[];
  divider: number | null;
  acked: number | null;
  /** The number of link previews over all lines. */
  previews: number;
  jump: { seq: number; id: number };
  /** Whether a line element is drawn. */
  drawn: boolean;
  /** The id of the first drawn line, when one is. */
  firstDrawn: number | undefined;
  /** Whether the "New messages" row is drawn. */
  dividerDrawn: boolean;
  /** The remembered reading position of the open channel, when its line is drawn. */
  remembered: LineAt | null;
  /** Whether the line of `jump.id` is drawn. */
  jumpDrawn: boolean;
  /** Whether the line of `jump.id` is in the window but not drawn. */
  jumpHidden: boolean;
  /** Whether keyboard focus is inside the pane. */
  focusInPane: boolean;
}

export interface ScrollState {
  atBottom: boolean;
  /** The value last sent to the native side, null before the first. */
  sent: boolean | null;
  older: OlderAnchor | null;
  newer: NewerAnchor | null;
  pending: boolean;
  readyEpoch: number | null;
  following: boolean;
  /** A jump took place since the user last moved. */
  jumped: boolean;
  counter: number;
  jumpButton: boolean;
  /**
   * A smooth scroll to the present is underway: the distances it passes on the way down do not
   * bring the button back, and arrivals meanwhile count as arrivals at the bottom. It ends at the
   * bottom, on the user's own move or on a jump.
   */
  presenting: boolean;
  /**
   * A smooth scroll this pane started may still be moving the list. Until it ends it would go on
   * pulling the list to its target over the user's own scroll, so the user's move stops it.
   */
  smooth: boolean;
  /** The View's values as last handled. */
  seen: Pick<ViewFacts, "epoch" | "ready" | "seq" | "chat" | "divider" | "acked" | "previews">;
}

export type ScrollEvent =
  /** The pane appeared. */
  | { type: "shown"; chatNewer: boolean }
  /** The list scrolled, by anyone, to `at`. */
  | { type: "scrolled"; at: Geometry; history: History }
  /** A wheel turn, pointer press or key in the list; `at` is where the list stands. */
  | { type: "userMoved"; at: Geometry; chatNewer: boolean }
  /** The top row came near or its button was pressed. */
  | { type: "olderWanted"; history: History }
  /** The bottom row's button was pressed. */
  | { type: "newerWanted"; history: History }
  /** The anchor measured for an older load the machine asked for; `hidden` as in `History`. */
  | { type: "olderAnchored"; anchor: OlderAnchor; hidden: number }
  | { type: "newerAnchored"; anchor: NewerAnchor | null }
  /** The anchor measured for letting the earliest drawn lines go, and what to draw from then. */
  | { type: "fewerAnchored"; anchor: OlderAnchor; from: DrawFrom }
  | { type: "jumpToPresent"; chatNewer: boolean }
  /** The unread pill's count was pressed. */
  | { type: "showUnread" }
  /** The list's scrolling came to rest. */
  | { type: "scrollEnded" }
  /** A picture or preview inside the list finished loading, or the viewport changed height. */
  | { type: "contentLoaded" }
  /** The user sent a message or marked the channel read. */
  | { type: "stopFollowing" }
  /** The View changed: a new window, readiness, history put in front or behind, first positioning. */
  | { type: "window"; view: ViewFacts }
  /** The View changed: arrivals and other changes of the lines. */
  | { type: "lines"; view: ViewFacts }
  /** The View changed: a jump to a line; `lastJump` is the newest jump number any pane handled. */
  | { type: "jump"; view: ViewFacts; lastJump: number };

export type ScrollEffect =
  | { kind: "sendAtBottom"; atBottom: boolean }
  | { kind: "toBottom"; smooth: boolean }
  /** Stop a smooth scroll underway where it stands. */
  | { kind: "stopScroll" }
  | { kind: "toDivider" }
  /** Scroll smoothly to 24 px above the divider, or to the top when it is not drawn. */
  | { kind: "toUnread" }
  | { kind: "toLine"; line: LineAt }
  | { kind: "keepOlder"; anchor: OlderAnchor }
  | { kind: "keepNewer"; anchor: NewerAnchor }
  /** Centre the line of `id` and highlight it under the jump number `seq`. */
  | { kind: "centre"; id: number; seq: number }
  /** Measure the list and hand it in as a `scrolled` event. */
  | { kind: "rescan" }
  /** Measure the anchor and hand it in as an `olderAnchored` event. */
  | { kind: "anchorOlder" }
  /** Measure the anchor and hand it in as a `newerAnchored` event. */
  | { kind: "anchorNewer" }
  /**
   * When the list can draw fewer lines (drawn.ts), measure the anchor and hand it in with what to
   * draw from as a `fewerAnchored` event.
   */
  | { kind: "anchorFewer" }
  /** Draw the window's lines from the line of `from` on (fewer than now). */
  | { kind: "drawFrom"; from: DrawFrom }
  | { kind: "sendLoadOlder" }
  /** Draw earlier lines of the window, above the line of `first`. */
  | { kind: "drawOlder"; first: number | undefined }
  /** Draw the window's lines down from the line of `id`. */
  | { kind: "drawLine"; id: number }
  | { kind: "sendLoadNewer" }
  | { kind: "sendJumpToNewest" }
  | { kind: "announce"; text: string }
  | { kind: "lastJump"; seq: number }
  /** Measure the pills and publish them with the counter and the button flag. */
  | { kind: "pills" };

export interface Step {
  state: ScrollState;
  effects: ScrollEffect[];
}

/** The state of a pane born over `view`: at the bottom, positioning pending. */
export function initialScroll(view: Pick<ViewFacts, "epoch" | "ready" | "seq" | "chat" | "divider" | "acked" | "previews">): ScrollState {
  return {
    atBottom: true,
    sent: null,
    older: null,
    newer: null,
    pending: true,
    readyEpoch: view.ready ? view.epoch : null,
    following: false,
    jumped: false,
    counter: 0,
    jumpButton: false,
    presenting: false,
    smooth: false,
    seen: { epoch: view.epoch, ready: view.ready, seq: view.seq, chat: view.chat, divider: view.divider, acked: view.acked, previews: view.previews },
  };
}

const distanceOf = (at: Geometry) => at.scrollHeight - at.scrollTop - at.clientHeight;

/** Sets at the bottom, and tells the native side when that differs from what it was last told. */
function report(s: ScrollState, bottom: boolean, effects: ScrollEffect[]): ScrollState {
  if (s.sent === bottom) return { ...s, atBottom: bottom };
  effects.push({ kind: "sendAtBottom", atBottom: bottom });
  return { ...s, atBottom: bottom, sent: bottom };
}

/** Lines not drawn come before asking for history; they need no load, so none is underway. */
const olderAllowed = (h: History) => h.hidden > 0 || (h.more && !h.loadingOlder);
/**
 * How near the top an older load is asked for: drawing takes no round trip, so it starts a viewport
 * ahead and the reader scrolls on into lines already there.
 */
const olderReach = (at: Geometry, h: History) => (h.hidden > 0 ? Math.max(BOTTOM_PX, at.clientHeight) : BOTTOM_PX);
const newerAllowed = (h: History) => h.newer && !h.loadingNewer;
/**
 * How near the end (px) the list lets its earliest drawn lines go. A list that has come to rest at its
 * end shows the same lines when rows above them go; one a little above it may still be on its smooth
 * way down, which putting the anchor back would stop short of the end.
 */
const AT_END_PX = 2;
/**
 * Whether a list `distance` px above its end lets its earliest drawn lines go: it follows the newest
 * lines at rest at the present, draws too many, and no positioning or history anchor is underway.
 */
const fewerAllowed = (s: ScrollState, distance: number, h: History) =>
  distance < AT_END_PX && !h.newer && drawsTooMany(h.drawn) && !s.pending && !s.following && !s.presenting && s.older === null;

function scrolled(s: ScrollState, at: Geometry, h: History, effects: ScrollEffect[]): ScrollState {
  const chatNewer = h.newer;
  const distance = distanceOf(at);
  const bottom = atBottomOf(distance, chatNewer);
  let next = report(s, bottom, effects);
  const presenting = next.presenting && !bottom;
  next = { ...next, presenting, jumpButton: chatNewer || (!presenting && distance > at.clientHeight), counter: bottom ? 0 : next.counter };
  effects.push({ kind: "pills" });
  if (at.scrollTop < olderReach(at, h) && olderAllowed(h)) effects.push({ kind: "anchorOlder" });
  if (distance < BOTTOM_PX && newerAllowed(h)) effects.push({ kind: "anchorNewer" });
  if (fewerAllowed(next, distance, h)) effects.push({ kind: "anchorFewer" });
  return next;
}

function onWindow(s: ScrollState, v: ViewFacts, page: boolean, effects: ScrollEffect[]): ScrollState {
  let next = s;
  let measure = false;
  if (v.epoch !== next.seen.epoch) {
    next = { ...next, older: null, newer: null, pending: true, following: false, counter: 0, jumpButton: v.chatNewer };
    effects.push({ kind: "toBottom", smooth: false });
    next = report(next, !v.chatNewer, effects);
    measure = true;
  }
  if (v.ready && !next.seen.ready) next = { ...next, readyEpoch: v.epoch, pending: true };
  next = { ...next, seen: { ...next.seen, epoch: v.epoch, ready: v.ready } };

  const firstId = v.firstDrawn;
  const lastId = v.chat[v.chat.length - 1]?.id;
  if (next.older && next.older.first !== firstId) {
    effects.push({ kind: "keepOlder", anchor: next.older });
    // A list a pixel or so above its end may still be on its smooth way down, which the anchor's
    // scroll has just stopped: it ends at the end, as it would have.
    if (next.older.atEnd) effects.push({ kind: "toBottom", smooth: false });
    next = { ...next, older: null };
    measure = true;
  }
  if (next.newer && next.newer.last !== lastId) {
    effects.push({ kind: "keepNewer", anchor: next.newer });
    next = { ...next, newer: null };
    measure = true;
  }

  if (next.pending && v.chat.length > 0 && v.drawn) {
    next = { ...next, pending: false };
    if (v.epoch === next.readyEpoch) {
      const remembered = page ? v.remembered : null;
      if (remembered) effects.push({ kind: "toLine", line: remembered }, { kind: "rescan" });
      else if (v.dividerDrawn) {
        effects.push({ kind: "toDivider" }, { kind: "rescan" });
        next = { ...next, following: true };
      } else effects.push({ kind: "toBottom", smooth: false });
      measure = true;
    }
  }
  if (measure) effects.push({ kind: "pills" });
  return next;
}

function onLines(s: ScrollState, v: ViewFacts, effects: ScrollEffect[]): ScrollState {
  let next = s;
  let measure = false;
  const chatChanged = v.chat !== s.seen.chat;
  if (v.seq !== s.seen.seq) {
    const line = v.chat[v.chat.length - 1];
    if (line) {
      const system = line.from === null;
      // On the smooth way to the present the list counts as at the bottom for what arrives.
      const bottom = next.atBottom || next.presenting;
      if (line.mine) next = { ...next, following: false };
      else if (!bottom && !system) {
        next = { ...next, counter: next.counter + 1 };
        measure = true;
      } else if (!system && v.focusInPane) {
        const text = arrivalText(line, v.people);
        if (text !== null) effects.push({ kind: "announce", text });
      }
      if (bottom || line.mine) {
        effects.push({ kind: "toBottom", smooth: !next.following });
        // The smooth way down is a way to the present: the distances it passes would otherwise leave
        // the list above the bottom when the next line arrives before it ends, and stop following.
        if (!next.following) next = { ...next, smooth: true, presenting: true };
      }
    }
  } else if (chatChanged && next.atBottom && !next.following && !next.pending) effects.push({ kind: "toBottom", smooth: false });
  // Another window's lines or another divider can show or hide the pills without a scroll.
  if (chatChanged || v.divider !== s.seen.divider || v.acked !== s.seen.acked) measure = true;
  // Late previews count as late content.
  if (v.previews !== s.seen.previews && next.following) effects.push({ kind: "toDivider" });
  if (measure) effects.push({ kind: "pills" });
  return { ...next, seen: { ...next.seen, seq: v.seq, chat: v.chat, divider: v.divider, acked: v.acked, previews: v.previews } };
}

function onJump(s: ScrollState, v: ViewFacts, lastJump: number, effects: ScrollEffect[]): ScrollState {
  let last = lastJump;
  // The native counter started again.
  if (v.jump.seq < last) {
    last = 0;
    effects.push({ kind: "lastJump", seq: 0 });
  }
  if (v.jump.seq === 0 || v.jump.seq === last) return s;
  if (!v.jumpDrawn) {
    if (v.jumpHidden) effects.push({ kind: "drawLine", id: v.jump.id });
    return s;
  }
  effects.push({ kind: "lastJump", seq: v.jump.seq }, { kind: "centre", id: v.jump.id, seq: v.jump.seq }, { kind: "rescan" }, { kind: "pills" });
  return { ...s, jumped: true, presenting: false, older: null, newer: null, pending: false, following: false };
}

/**
 * The next state of a pane after `event`, and the effects to carry out in their order. `page` tells
 * the text channel page's pane (which restores reading positions) from the call chat panel's.
 */
export function stepScroll(s: ScrollState, event: ScrollEvent, page: boolean): Step {
  const effects: ScrollEffect[] = [];
  let state = s;
  switch (event.type) {
    case "shown":
      state = report(s, atBottomOf(0, event.chatNewer), effects);
      break;
    case "scrolled":
      state = scrolled(s, event.at, event.history, effects);
      break;
    case "userMoved":
      state = { ...s, following: false, jumped: false, presenting: false, smooth: false };
      if (s.smooth) effects.push({ kind: "stopScroll" });
      // Turned back on the smooth way down: where the user's own scroll leaves the list decides the
      // button.
      if (s.presenting) {
        effects.push({ kind: "pills" });
        state = { ...state, jumpButton: event.chatNewer || distanceOf(event.at) > event.at.clientHeight };
      }
      break;
    case "olderWanted":
      if (olderAllowed(event.history)) effects.push({ kind: "anchorOlder" });
      break;
    case "newerWanted":
      if (newerAllowed(event.history)) effects.push({ kind: "anchorNewer" });
      break;
    case "olderAnchored":
      state = { ...s, older: event.anchor };
      effects.push(event.hidden > 0 ? { kind: "drawOlder", first: event.anchor.first } : { kind: "sendLoadOlder" });
      break;
    case "newerAnchored":
      state = { ...s, newer: event.anchor };
      effects.push({ kind: "sendLoadNewer" });
      break;
    case "fewerAnchored":
      state = { ...s, older: { ...event.anchor, atEnd: true } };
      effects.push({ kind: "drawFrom", from: event.from });
      break;
    case "jumpToPresent":
      state = { ...s, following: false, counter: 0, jumpButton: false };
      if (event.chatNewer) effects.push({ kind: "sendJumpToNewest" });
      else {
        state = { ...state, presenting: true, smooth: true };
        effects.push({ kind: "toBottom", smooth: true });
        state = report(state, true, effects);
      }
      effects.push({ kind: "pills" });
      break;
    case "showUnread":
      state = { ...s, smooth: true };
      effects.push({ kind: "toUnread" });
      break;
    case "scrollEnded":
      state = { ...s, smooth: false };
      break;
    case "contentLoaded":
      if (s.following) effects.push({ kind: "toDivider" });
      // On the way to the present the list counts as at the bottom here too: a picture of the line it
      // goes to can take its height before the way's first scroll, which then finds the list far above
      // the end it was going to.
      else if (s.atBottom || s.presenting) effects.push({ kind: "toBottom", smooth: false });
      break;
    case "stopFollowing":
      state = { ...s, following: false };
      break;
    case "window":
      state = onWindow(s, event.view, page, effects);
      break;
    case "lines":
      state = onLines(s, event.view, effects);
      break;
    case "jump":
      state = onJump(s, event.view, event.lastJump, effects);
      break;
  }
  return { state, effects };
}

/** Whether a pane that goes away remembers where the user was reading. */
export function remembersPosition(s: ScrollState, chatNewer: boolean): boolean {
  return !s.atBottom && !chatNewer && !s.jumped;
}
