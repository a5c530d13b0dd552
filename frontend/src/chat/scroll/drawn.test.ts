import { describe, expect, test } from "vitest";
import { buildRows, groupLines, type ChatRow } from "../../chatmodel/grouping";
import { chatLine } from "../../test/chat-line";
import type { ChatView } from "../../store/view";
import { CHUNK_LINES, CUT_LINES, drawFewer, FIRST_LINES, drawIncluding, drawMoreAbove, drawnRows, drawnStart, DRAWN_MOST, KEPT_LINES, MARGIN_LINES, openingDraw, TAIL_LINES, WHOLE_LINES, type DrawFrom } from "./drawn";

const HOUR = 3_600_000;
/** The lines the group rows of `rows` hold, in list order. */
const drawnLines = <L extends ChatView>(rows: readonly ChatRow<L>[]) => rows.flatMap((row) => (row.kind === "group" ? row.group.lines : []));
/** `n` lines with ids 1..n, a minute apart, one author. */
const linesOf = (n: number, more: (id: number) => Partial<ChatView> = () => ({})) =>
  Array.from({ length: n }, (_, k) => chatLine(k + 1, { tsMs: 1_000_000 + k * 60_000, ...more(k + 1) }));

describe("what a window opens drawing", () => {
  const chat = linesOf(300);
  test.each([
    // targets: first drawn id (null: every line), and the first frame's
    [[], 300 - TAIL_LINES + 1, 300 - FIRST_LINES + 1],
    [[150], 150 - MARGIN_LINES, 150 - MARGIN_LINES],
    [[150, 100, undefined], 100 - MARGIN_LINES, 100 - MARGIN_LINES],
    [[10], null, null],
    // Ids not in the window, and lines not yet sent, are no target.
    [[9999, 0, null], 300 - TAIL_LINES + 1, 300 - FIRST_LINES + 1],
  ])("targets %o: from %o, the first frame from %o", (targets, from, first) => {
    expect(openingDraw(chat, targets)).toEqual({ from, first });
  });

  test("a window of a few pages draws every line", () => {
    expect(openingDraw(linesOf(WHOLE_LINES), [WHOLE_LINES - 5])).toEqual({ from: null, first: null });
    expect(openingDraw(linesOf(WHOLE_LINES + 1), []).from).toBe(WHOLE_LINES + 1 - TAIL_LINES + 1);
  });

  test("lines not yet sent are drawn whatever the first drawn id", () => {
    const withPending = [...linesOf(5), chatLine(0, { mine: true })];
    expect(drawnStart(withPending, 99)).toBe(5);
    expect(drawnStart(withPending, 3)).toBe(2);
    expect(drawnStart(withPending, null)).toBe(0);
  });
});

describe("drawing more", () => {
  const chat = linesOf(300);
  test.each([
    // from, first drawn when asked: new from
    [241, 241, 241 - CHUNK_LINES],
    [241, undefined, 241 - CHUNK_LINES],
    // Asked twice before the list drew again: the same lines, not a second chunk.
    [181, 241, 181],
    [CHUNK_LINES, CHUNK_LINES, null],
  ])("from %o, first %o: %o", (from, first, want) => {
    expect(drawMoreAbove(chat, from, first)).toBe(want);
  });

  test.each([
    // from, line: new from
    [241, 100, 100 - MARGIN_LINES],
    [241, 250, 241],
    [241, 9999, 241],
    [241, 15, null],
    [null, 100, null],
  ])("from %o including line %d: %o", (from, id, want) => {
    expect(drawIncluding(chat, from, id)).toBe(want);
  });
});

describe("the drawn rows", () => {
  /** Two days of lines, a new author every ten lines, the divider before line 35. */
  const chat = linesOf(60, (id) => ({ tsMs: (id <= 30 ? 0 : 30 * HOUR) + id * 60_000, person: Math.floor((id - 1) / 10), from: `p${Math.floor((id - 1) / 10)}` }));
  const rows = buildRows(groupLines(chat, 35), 35);
  const firstLine = (r: ChatRow[]) => r.flatMap((row) => (row.kind === "group" ? row.group.lines : []))[0]?.id;

  test.each([
    // from: first drawn line, lines not drawn, days above, unread divider above
    [null, 1, 0, 0, false],
    [1, 1, 0, 0, false],
    // Inside a group: the whole group is drawn.
    [15, 11, 10, 1, false],
    // The first group of the second day comes with its day divider.
    [31, 31, 30, 1, false],
    [36, 35, 34, 2, false],
    [41, 41, 40, 2, true],
  ])("from %o: first %d, %d not drawn, %d days above, divider above %s", (from, first, hidden, days, newAbove) => {
    const d = drawnRows(rows, chat, from);
    expect([firstLine(d.rows), d.hidden, d.daysAbove.length, d.newAbove]).toEqual([first, hidden, days, newAbove]);
    // What is drawn is the end of the list, and nothing is lost between the two parts.
    expect(d.rows).toEqual(rows.slice(rows.length - d.rows.length));
  });

  test("the day divider of the first drawn group is drawn with it, not counted above", () => {
    const d = drawnRows(rows, chat, 31);
    expect(d.rows[0]).toEqual({ kind: "day", tsMs: chat[30].tsMs });
    expect(d.daysAbove).toEqual([chat[0].tsMs]);
  });
});

describe("letting the earliest drawn lines go", () => {
  /** `n` lines, a new author every `size` lines, a new day at line 250. */
  const chatOf = (n: number, size: number) =>
    linesOf(n, (id) => ({ tsMs: (id < 250 ? 0 : 30 * HOUR) + id * 60_000, person: Math.floor((id - 1) / size), from: `p${Math.floor((id - 1) / size)}` }));

  test.each([
    // lines, lines a group, first drawn id: new first drawn id (undefined: nothing goes)
    [300, 10, null, 300 - KEPT_LINES + 1],
    [300, 10, 141, 300 - KEPT_LINES + 1],
    [300, 7, null, 197],
    // At most DRAWN_MOST drawn: all stay.
    [300, 10, 300 - DRAWN_MOST + 1, undefined],
    [DRAWN_MOST, 10, null, undefined],
    // One author's group holding the drawn lines is cut inside (the day splits the 300 at line 250).
    [300, 300, null, 300 - KEPT_LINES + 1],
    [300, 250, 1, 300 - KEPT_LINES + 1],
    [600, 600, 251, 600 - KEPT_LINES + 1],
    // A group reaching only a little above the kept lines goes or stays whole.
    [300, 60, null, 181],
  ])("%d lines in groups of %d drawn from %o: from %o", (n, size, from, want) => {
    const chat = chatOf(n, size);
    const rows = buildRows(groupLines(chat, null), null);
    const part = drawnRows(rows, chat, from);
    const next = drawFewer(chat, part);
    expect(next).toBe(want);
    if (next === undefined) return;
    // What stays drawn is the end of the list, at least KEPT_LINES lines and fewer than before.
    const after = drawnRows(rows, chat, next);
    expect(n - after.hidden).toBeGreaterThanOrEqual(KEPT_LINES);
    expect(n - after.hidden).toBeLessThanOrEqual(KEPT_LINES + CUT_LINES);
    expect(drawnLines(after.rows)).toEqual(chat.slice(after.hidden));
  });

  // 1,190 steps, each grouping its whole window: about a second alone, several on a busy machine.
  test("one author posting while the list follows stays within the bound, and the first drawn line starts its group", () => {
    // One author, two lines a second, as a busy bot: every line joins one group.
    const chat = Array.from({ length: 1200 }, (_, k) => chatLine(k + 1, { tsMs: 1_000_000 + k * 500, person: 7, from: "bot" }));
    let from: DrawFrom = openingDraw(chat.slice(0, 10), []).from;
    let most = 0;
    for (let n = 10; n <= chat.length; n++) {
      const window = chat.slice(0, n);
      const rows = buildRows(groupLines(window, null), null);
      const part = drawnRows(rows, window, from);
      const next = drawFewer(window, part);
      if (next !== undefined) from = next;
      const drawn = drawnRows(rows, window, from);
      most = Math.max(most, n - drawn.hidden);
      expect(drawnLines(drawn.rows)).toEqual(window.slice(drawn.hidden));
    }
    expect(most).toBeLessThanOrEqual(DRAWN_MOST);
    const last = drawnRows(buildRows(groupLines(chat, null), null), chat, from);
    const [row] = last.rows;
    // The cut group's row names where the group began, so the list keeps drawing it as the same group.
    expect(row).toMatchObject({ kind: "group", head: 1 });
    expect(row.kind === "group" && row.group.lines[0]).toBe(chat[last.hidden]);
  }, 30_000);
});

describe("a long group around the first drawn line", () => {
  /** One author's 200 lines on one day after 10 of another's on the day before, the divider at 150. */
  const chat = linesOf(210, (id) => (id <= 10 ? { tsMs: id * 60_000, person: 1, from: "a" } : { tsMs: 30 * HOUR + id * 1000, person: 2, from: "b" }));
  const rows = buildRows(groupLines(chat, 150), 150);

  test.each([
    // from: first drawn line, lines not drawn, days above, unread divider above, head of the first row
    // Near the group's start: the whole group.
    [11 + CUT_LINES, 11, 10, 1, false, undefined],
    // Further in: cut there, the group's day divider and its start above.
    [12 + CUT_LINES, 12 + CUT_LINES, 11 + CUT_LINES, 2, false, 11],
    [149, 149, 148, 2, false, 11],
    // The unread line starts a group of its own, so the cut is in that one.
    [150 + CUT_LINES + 1, 150 + CUT_LINES + 1, 150 + CUT_LINES, 2, true, 150],
  ])("from %o: first %d, %d not drawn, %d days above, divider above %s, head %o", (from, first, hidden, days, newAbove, head) => {
    const d = drawnRows(rows, chat, from);
    const row = d.rows.find((r) => r.kind === "group");
    expect([drawnLines(d.rows)[0]?.id, d.hidden, d.daysAbove.length, d.newAbove, row?.kind === "group" ? row.head : null]).toEqual([first, hidden, days, newAbove, head]);
    expect(drawnLines(d.rows)).toEqual(chat.slice(d.hidden));
  });

  test("drawing more above a cut group takes in its earlier lines by chunks", () => {
    const from = drawMoreAbove(chat, 149, 149);
    expect(from).toBe(149 - CHUNK_LINES);
    const d = drawnRows(rows, chat, from);
    expect(drawnLines(d.rows)[0].id).toBe(149 - CHUNK_LINES);
  });
});
