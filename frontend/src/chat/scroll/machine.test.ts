import { describe, expect, test } from "vitest";
import { chatLine } from "../../test/chat-line";
import { initialScroll, remembersPosition, stepScroll, type Geometry, type History, type ScrollEffect, type ScrollEvent, type ScrollState, type ViewFacts } from "./machine";

const line = chatLine;

const LINES = [line(1), line(2), line(3)];
/** The facts of a list that draws every line unless `more` says otherwise. */
const facts = (more: Partial<ViewFacts> = {}): ViewFacts => ({
  firstDrawn: (more.chat ?? LINES)[0]?.id,
  jumpHidden: false,
  epoch: 1,
  ready: true,
  seq: 5,
  chatNewer: false,
  chat: LINES,
  people: [],
  divider: null,
  acked: null,
  previews: 0,
  jump: { seq: 0, id: 0 },
  drawn: true,
  dividerDrawn: false,
  remembered: null,
  jumpDrawn: false,
  focusInPane: false,
  ...more,
});
const HISTORY: History = { more: false, loadingOlder: false, newer: false, loadingNewer: false, hidden: 0, drawn: 3 };
/** A 500 px viewport over 5000 px of content, `distance` px above the end. */
const at = (distance: number, top = 1000): Geometry => ({ scrollTop: top, scrollHeight: top + 500 + distance, clientHeight: 500 });

/** A pane born over `facts()` and positioned, with `more` set on its state. */
const pane = (more: Partial<ScrollState> = {}): ScrollState => ({ ...initialScroll(facts()), pending: false, sent: true, ...more });

/** Runs `events` from `s`; returns the last state and every effect in order. */
function run(s: ScrollState, events: ScrollEvent[], page = true): { state: ScrollState; effects: ScrollEffect[] } {
  const effects: ScrollEffect[] = [];
  let state = s;
  for (const e of events) {
    const step = stepScroll(state, e, page);
    state = step.state;
    effects.push(...step.effects);
  }
  return { state, effects };
}
const kinds = (effects: ScrollEffect[]) => effects.map((e) => e.kind);

describe("scrolling", () => {
  test.each([
    // distance, newer waiting, presenting before: at the bottom, button, still presenting, told
    [0, false, false, true, false, false, null],
    [79, false, false, true, false, false, null],
    [80, false, false, false, false, false, false],
    [501, false, false, false, true, false, false],
    [501, false, true, false, false, true, false],
    [40, false, true, true, false, false, null],
    [0, true, false, false, true, false, false],
  ] as const)("%d px above the end, newer %s, presenting %s: at the bottom %s, button %s, presenting %s, sends %s", (distance, newer, presenting, bottom, button, still, told) => {
    const { state, effects } = run(pane({ presenting, counter: 2 }), [{ type: "scrolled", at: at(distance), history: { ...HISTORY, newer } }]);
    expect([state.atBottom, state.jumpButton, state.presenting]).toEqual([bottom, button, still]);
    expect(state.counter).toBe(bottom ? 0 : 2);
    expect(effects.find((e) => e.kind === "sendAtBottom")).toEqual(told === null ? undefined : { kind: "sendAtBottom", atBottom: told });
    expect(effects).toContainEqual({ kind: "pills" });
  });

  test.each([
    // scroll top, distance, history: anchors asked for
    [79, 1000, { more: true }, ["anchorOlder"]],
    [79, 1000, { more: true, loadingOlder: true }, []],
    [80, 1000, { more: true }, []],
    [1000, 79, { newer: true }, ["anchorNewer"]],
    [1000, 79, { newer: true, loadingNewer: true }, []],
    [1000, 79, {}, []],
    [0, 0, { more: true, newer: true }, ["anchorOlder", "anchorNewer"]],
  ])("at top %d, %d px above the end with %o: asks %o", (top, distance, history, want) => {
    const { effects } = run(pane(), [{ type: "scrolled", at: at(distance, top), history: { ...HISTORY, ...history } }]);
    expect(kinds(effects).filter((k) => k.startsWith("anchor"))).toEqual(want);
  });

  test("a measured anchor is kept until the first line changes, then put back once", () => {
    const anchor = { height: 4000, top: 10, first: 1, line: { id: 1, offset: 4 } };
    let { state, effects } = run(pane(), [{ type: "olderWanted", history: { ...HISTORY, more: true } }, { type: "olderAnchored", anchor, hidden: 0 }]);
    expect(kinds(effects)).toEqual(["anchorOlder", "sendLoadOlder"]);
    ({ state, effects } = run(state, [{ type: "window", view: facts() }]));
    expect(kinds(effects)).not.toContain("keepOlder");
    ({ state, effects } = run(state, [{ type: "window", view: facts({ chat: [line(0), ...LINES] }) }, { type: "window", view: facts({ chat: [line(-1), line(0), ...LINES] }) }]));
    expect(effects.filter((e) => e.kind === "keepOlder")).toEqual([{ kind: "keepOlder", anchor }]);
    expect(state.older).toBeNull();
  });

  test.each([
    // scroll top, lines not drawn, history: anchors asked for; a 500 px viewport
    [499, 40, {}, ["anchorOlder"]],
    [500, 40, {}, []],
    [499, 0, { more: true }, []],
    [10, 40, { more: true, loadingOlder: true }, ["anchorOlder"]],
  ])("lines not drawn are asked for a viewport ahead: at top %d with %d not drawn and %o: asks %o", (top, hidden, history, want) => {
    const { effects } = run(pane(), [{ type: "scrolled", at: at(2000, top), history: { ...HISTORY, ...history, hidden } }]);
    expect(kinds(effects).filter((k) => k.startsWith("anchor"))).toEqual(want);
  });

  test("with lines not drawn the anchor draws earlier lines instead of loading, and is put back when the first drawn line changes", () => {
    const anchor = { height: 3000, top: 300, first: 41, line: { id: 45, offset: 12 } };
    const drawnFrom = (first: number) => facts({ chat: [line(1), line(41), line(45)], firstDrawn: first });
    let { state, effects } = run(pane(), [{ type: "olderWanted", history: { ...HISTORY, more: true, hidden: 40 } }, { type: "olderAnchored", anchor, hidden: 40 }]);
    expect(effects).toEqual([{ kind: "anchorOlder" }, { kind: "drawOlder", first: 41 }]);
    ({ state, effects } = run(state, [{ type: "window", view: drawnFrom(41) }]));
    expect(kinds(effects)).not.toContain("keepOlder");
    ({ effects } = run(state, [{ type: "window", view: drawnFrom(1) }]));
    expect(effects.filter((e) => e.kind === "keepOlder")).toEqual([{ kind: "keepOlder", anchor }]);
  });

  test.each([
    // distance above the end, history, state: asks to let the earliest drawn lines go
    [0, { drawn: 151 }, {}, true],
    [1.5, { drawn: 400 }, {}, true],
    // Arriving at the end on the smooth way down.
    [0, { drawn: 151 }, { presenting: true, smooth: true }, true],
    [2, { drawn: 400 }, {}, false],
    [1000, { drawn: 400 }, {}, false],
    [0, { drawn: 150 }, {}, false],
    [0, { drawn: 400, newer: true }, {}, false],
    [0, { drawn: 400 }, { following: true }, false],
    [0, { drawn: 400 }, { pending: true }, false],
    [0, { drawn: 400 }, { older: { height: 1, top: 0, first: 1, line: null } }, false],
  ] as const)("%d px above the end with %o and %o: lets lines go %s", (distance, history, more, want) => {
    const { effects } = run(pane(more), [{ type: "scrolled", at: at(distance, 9000), history: { ...HISTORY, ...history } }]);
    expect(kinds(effects).includes("anchorFewer")).toBe(want);
  });

  test("letting lines go draws from the later line, puts the line on screen back once the first drawn line changes and ends at the end", () => {
    const anchor = { height: 12000, top: 11500, first: 1, line: { id: 45, offset: 12 } };
    const drawnFrom = (first: number) => facts({ chat: [line(1), line(41), line(45)], firstDrawn: first });
    let { state, effects } = run(pane(), [{ type: "fewerAnchored", anchor, from: 41 }]);
    expect(effects).toEqual([{ kind: "drawFrom", from: 41 }]);
    ({ state, effects } = run(state, [{ type: "window", view: drawnFrom(1) }]));
    expect(kinds(effects)).not.toContain("keepOlder");
    ({ state, effects } = run(state, [{ type: "window", view: drawnFrom(41) }]));
    expect(effects.filter((e) => e.kind === "keepOlder" || e.kind === "toBottom")).toEqual([
      { kind: "keepOlder", anchor: { ...anchor, atEnd: true } },
      { kind: "toBottom", smooth: false },
    ]);
    // Back at rest at the end with what is left drawn: nothing more goes.
    ({ effects } = run(state, [{ type: "scrolled", at: at(0, 3000), history: { ...HISTORY, hidden: 40, drawn: 100 } }]));
    expect(kinds(effects)).not.toContain("anchorFewer");
  });

  test("a newer load keeps its line when the last line changes", () => {
    const anchor = { last: 3, id: 3, offset: 420 };
    const { effects } = run(pane(), [{ type: "newerAnchored", anchor }, { type: "window", view: facts({ chat: [...LINES, line(4)] }) }]);
    expect(effects).toContainEqual({ kind: "keepNewer", anchor });
  });
});

describe("jump to present", () => {
  const farUp = (s: ScrollState) => run(s, [{ type: "scrolled", at: at(2000), history: HISTORY }]).state;

  test("far up: the button goes at once, stays gone on the smooth way down, and the way ends at the bottom", () => {
    let { state, effects } = run(farUp(pane({ counter: 3 })), [{ type: "jumpToPresent", chatNewer: false }]);
    expect([state.jumpButton, state.counter, state.atBottom, state.presenting]).toEqual([false, 0, true, true]);
    expect(effects).toEqual([{ kind: "toBottom", smooth: true }, { kind: "sendAtBottom", atBottom: true }, { kind: "pills" }]);
    for (const d of [1800, 900, 300]) {
      ({ state } = run(state, [{ type: "scrolled", at: at(d), history: HISTORY }]));
      expect(state.jumpButton).toBe(false);
    }
    ({ state } = run(state, [{ type: "scrolled", at: at(0), history: HISTORY }]));
    expect(state.presenting).toBe(false);
    // From here on, scrolling up far brings the button back.
    expect(farUp(state).jumpButton).toBe(true);
  });

  test("others' lines arriving on the smooth way down are not counted and keep the way going to the new end", () => {
    let { state } = run(farUp(pane()), [{ type: "jumpToPresent", chatNewer: false }, { type: "scrolled", at: at(900), history: HISTORY }]);
    expect(state.atBottom).toBe(false);
    let effects: ScrollEffect[];
    ({ state, effects } = run(state, [{ type: "lines", view: facts({ seq: 6, chat: [...LINES, line(4)] }) }]));
    expect([state.counter, state.jumpButton]).toEqual([0, false]);
    expect(effects).toContainEqual({ kind: "toBottom", smooth: true });
  });

  test("the user turning back on the way down stops the smooth scroll, and where it leaves the list decides the button", () => {
    const down = run(farUp(pane()), [{ type: "jumpToPresent", chatNewer: false }, { type: "scrolled", at: at(700), history: HISTORY }]).state;
    for (const [distance, button] of [
      [2400, true],
      [300, false],
    ] as const) {
      const { state, effects } = run(down, [{ type: "userMoved", at: at(distance), chatNewer: false }]);
      expect(kinds(effects)).toEqual(["stopScroll", "pills"]);
      expect([state.presenting, state.jumpButton]).toEqual([false, button]);
      // The scroll that follows the move counts as the user's own.
      expect(run(state, [{ type: "scrolled", at: at(2400), history: HISTORY }]).state.jumpButton).toBe(true);
    }
    // A move when no smooth way is underway scrolls nothing.
    expect(kinds(run(pane(), [{ type: "userMoved", at: at(2400), chatNewer: false }]).effects)).toEqual([]);
  });

  test("a smooth scroll of the pane's own is stopped by the user's move until it has come to rest, even once the list counts as at the bottom", () => {
    const arrived = { type: "lines", view: facts({ seq: 6, chat: [...LINES, line(4)] }) } as const;
    const move = { type: "userMoved", at: at(2400), chatNewer: false } as const;
    for (const started of [
      [{ type: "jumpToPresent", chatNewer: false }, { type: "scrolled", at: at(30), history: HISTORY }],
      [arrived],
      [{ type: "showUnread" }],
    ] as ScrollEvent[][]) {
      const moving = run(pane(), started).state;
      expect(kinds(run(moving, [move]).effects)).toContain("stopScroll");
      expect(kinds(run(moving, [{ type: "scrollEnded" }, move]).effects)).not.toContain("stopScroll");
    }
    // Following the divider, an arrival jumps to the end without a smooth scroll to stop.
    expect(kinds(run(pane({ following: true }), [arrived, move]).effects)).not.toContain("stopScroll");
  });

  test("with newer history waiting the native side loads the newest window instead", () => {
    const { state, effects } = run(pane({ atBottom: false, sent: false, jumpButton: true }), [{ type: "jumpToPresent", chatNewer: true }]);
    expect(effects).toEqual([{ kind: "sendJumpToNewest" }, { kind: "pills" }]);
    expect([state.presenting, state.jumpButton, state.atBottom]).toEqual([false, false, false]);
  });
});

describe("arrivals", () => {
  test.each([
    // at the bottom, following, last line: counter, live text, scroll
    [true, false, line(4), 0, null, { smooth: true }],
    [false, false, line(4), 1, null, null],
    [false, false, line(4, { from: null }), 0, null, null],
    [false, true, line(4, { mine: true }), 0, null, { smooth: true }],
    [true, true, line(4), 0, null, { smooth: false }],
  ])("at the bottom %s, following %s: %o gives counter %d, live %s, scroll %o", (atBottom, following, last, counter, live, scroll) => {
    const { state, effects } = run(pane({ atBottom, following }), [{ type: "lines", view: facts({ seq: 6, chat: [...LINES, last] }) }]);
    expect(state.counter).toBe(counter);
    expect(state.following).toBe(following && !last.mine);
    expect(effects.find((e) => e.kind === "announce")).toEqual(live === null ? undefined : { kind: "announce", text: live });
    const to = effects.find((e) => e.kind === "toBottom");
    expect(to === undefined ? null : { smooth: to.smooth }).toEqual(scroll);
  });

  test.each([
    [line(4, { text: "**heads up**" }), "Halvo: heads up"],
    [line(4, { from: null }), null],
    [line(4, { deleted: true }), null],
  ])("with focus in the pane at the bottom, %o is announced as %s", (last, text) => {
    const { effects } = run(pane(), [{ type: "lines", view: facts({ seq: 6, chat: [...LINES, last], focusInPane: true }) }]);
    expect(effects.find((e) => e.kind === "announce")).toEqual(text === null ? undefined : { kind: "announce", text });
  });

  test("lines arriving faster than the smooth way down to each keep the list going to the newest", () => {
    let { state } = run(pane(), [{ type: "lines", view: facts({ seq: 6, chat: [...LINES, line(4)] }) }]);
    let effects: ScrollEffect[];
    // Half way down to a tall line the list is more than the bottom's margin above the end.
    for (const [seq, distance] of [
      [7, 150],
      [8, 260],
    ] as const) {
      ({ state, effects } = run(state, [
        { type: "scrolled", at: at(distance), history: HISTORY },
        { type: "lines", view: facts({ seq, chat: [...LINES, line(seq - 2)] }) },
      ]));
      expect([state.counter, state.jumpButton]).toEqual([0, false]);
      expect(effects).toContainEqual({ kind: "toBottom", smooth: true });
    }
    ({ state } = run(state, [{ type: "scrolled", at: at(0), history: HISTORY }]));
    expect([state.atBottom, state.presenting]).toEqual([true, false]);
    // Once there, the user's own scroll up still leaves the arrivals counted.
    ({ state } = run(state, [{ type: "userMoved", at: at(900), chatNewer: false }, { type: "scrolled", at: at(900), history: HISTORY }]));
    expect(run(state, [{ type: "lines", view: facts({ seq: 9, chat: [...LINES, line(9)] }) }]).state.counter).toBe(1);
  });

  test("new content without an arrival keeps a list at the bottom there, and late previews keep a followed divider", () => {
    const more = [...LINES, line(4)];
    expect(run(pane(), [{ type: "lines", view: facts({ chat: more }) }]).effects).toContainEqual({ kind: "toBottom", smooth: false });
    expect(kinds(run(pane({ atBottom: false }), [{ type: "lines", view: facts({ chat: more }) }]).effects)).toEqual(["pills"]);
    expect(kinds(run(pane({ atBottom: false, following: true }), [{ type: "lines", view: facts({ previews: 1 }) }]).effects)).toEqual(["toDivider"]);
  });
});

describe("windows and first positioning", () => {
  const born = (more: Partial<ViewFacts> = {}) => initialScroll(facts({ chat: [], ...more }));

  test.each([
    // what the list draws: effects of the first positioning, following after
    [{}, ["toBottom", "pills"], false],
    [{ dividerDrawn: true }, ["toDivider", "rescan", "pills"], true],
    [{ dividerDrawn: true, remembered: { id: 2, offset: 30 } }, ["toLine", "rescan", "pills"], false],
  ])("lines drawn with %o: %o, following %s", (drawn, want, following) => {
    const { state, effects } = run(born(), [{ type: "window", view: facts(drawn) }]);
    expect(kinds(effects)).toEqual(want);
    expect([state.pending, state.following]).toEqual([false, following]);
  });

  test("the call panel's pane does not restore a reading position", () => {
    expect(kinds(run(born(), [{ type: "window", view: facts({ remembered: { id: 2, offset: 30 } }) }], false).effects)).toEqual(["toBottom", "pills"]);
  });

  test("positioning waits for drawn lines, and happens only in the window that was ready", () => {
    const waiting = run(born(), [{ type: "window", view: facts({ drawn: false }) }]);
    expect(waiting.state.pending).toBe(true);
    // A window born before the View was ready: the pending mark clears without a positioning.
    const early = run(born({ ready: false }), [{ type: "window", view: facts({ ready: false, dividerDrawn: true }) }]);
    expect([early.state.pending, kinds(early.effects)]).toEqual([false, []]);
  });

  test("a new window forgets the anchors, goes to the bottom, resets the counter and positions again", () => {
    const s = pane({ older: { height: 1, top: 1, first: 1, line: null }, counter: 4, following: true, atBottom: false, sent: false });
    const { state, effects } = run(s, [{ type: "window", view: facts({ epoch: 2, chatNewer: true, drawn: false }) }]);
    expect(kinds(effects)).toEqual(["toBottom", "pills"]);
    expect(effects[0]).toEqual({ kind: "toBottom", smooth: false });
    expect([state.older, state.counter, state.following, state.jumpButton, state.pending, state.atBottom]).toEqual([null, 0, false, true, true, false]);
  });

  test("late content: a followed divider is scrolled to again, a list at the bottom stays there, one further up stays put", () => {
    expect(kinds(run(pane({ following: true }), [{ type: "contentLoaded" }]).effects)).toEqual(["toDivider"]);
    expect(run(pane(), [{ type: "contentLoaded" }]).effects).toEqual([{ kind: "toBottom", smooth: false }]);
    expect(run(pane({ atBottom: false }), [{ type: "contentLoaded" }]).effects).toEqual([]);
  });

  test("a picture that takes its height on the way down to the user's own line still takes the list to the end", () => {
    // The line goes to the bottom; its picture is tall before the way down's first scroll, which then
    // finds the list far above the end, and loads after it.
    const { state } = run(pane(), [
      { type: "lines", view: facts({ seq: 6, chat: [...LINES, line(4, { mine: true })] }) },
      { type: "scrolled", at: at(240), history: HISTORY },
    ]);
    expect(state.atBottom).toBe(false);
    expect(run(state, [{ type: "contentLoaded" }]).effects).toContainEqual({ kind: "toBottom", smooth: false });
    // Turned back on the way, the list stays where the user left it.
    const moved = run(state, [{ type: "userMoved", at: at(240), chatNewer: false }, { type: "contentLoaded" }]);
    expect(kinds(moved.effects)).not.toContain("toBottom");
  });
});

describe("jumps", () => {
  const asked = (jump: { seq: number; id: number }, drawn: boolean) => facts({ jump, jumpDrawn: drawn });

  test.each([
    // jump, drawn, last handled: effects
    [{ seq: 0, id: 2 }, true, 0, []],
    [{ seq: 3, id: 2 }, true, 3, []],
    [{ seq: 4, id: 2 }, false, 3, []],
    [{ seq: 2, id: 2 }, false, 3, [{ kind: "lastJump", seq: 0 }]],
    [
      { seq: 4, id: 2 },
      true,
      3,
      [{ kind: "lastJump", seq: 4 }, { kind: "centre", id: 2, seq: 4 }, { kind: "rescan" }, { kind: "pills" }],
    ],
    [
      { seq: 2, id: 2 },
      true,
      3,
      [{ kind: "lastJump", seq: 0 }, { kind: "lastJump", seq: 2 }, { kind: "centre", id: 2, seq: 2 }, { kind: "rescan" }, { kind: "pills" }],
    ],
  ])("%o, drawn %s, last handled %d: %o", (jump, drawn, last, want) => {
    expect(run(pane(), [{ type: "jump", view: asked(jump, drawn), lastJump: last }]).effects).toEqual(want);
  });

  test("a new jump to a line of the window that is not drawn asks for it to be drawn, and centres it once drawn", () => {
    const hidden = facts({ jump: { seq: 4, id: 2 }, jumpDrawn: false, jumpHidden: true });
    const first = run(pane(), [{ type: "jump", view: hidden, lastJump: 3 }]);
    expect(first.effects).toEqual([{ kind: "drawLine", id: 2 }]);
    expect(first.state.jumped).toBe(false);
    expect(kinds(run(first.state, [{ type: "jump", view: asked({ seq: 4, id: 2 }, true), lastJump: 3 }]).effects)).toContain("centre");
    // A jump already handled asks for nothing.
    expect(run(pane(), [{ type: "jump", view: hidden, lastJump: 4 }]).effects).toEqual([]);
  });

  test("a jump cancels following, pending positioning, the anchors and the smooth way down, and keeps no reading position", () => {
    const s = pane({ following: true, pending: true, presenting: true, atBottom: false, older: { height: 1, top: 1, first: 1, line: null } });
    const { state } = run(s, [{ type: "jump", view: asked({ seq: 1, id: 2 }, true), lastJump: 0 }]);
    expect([state.following, state.pending, state.presenting, state.older, state.jumped]).toEqual([false, false, false, null, true]);
    expect(remembersPosition(state, false)).toBe(false);
    // The user's own move since the jump makes the position worth keeping again.
    expect(remembersPosition(run(state, [{ type: "userMoved", at: at(900), chatNewer: false }]).state, false)).toBe(true);
  });

  test.each([
    [true, false, false],
    [false, true, false],
    [false, false, true],
  ])("a pane leaving at the bottom %s with newer waiting %s remembers its position: %s", (atBottom, newer, want) => {
    expect(remembersPosition(pane({ atBottom }), newer)).toBe(want);
  });
});
