import { describe, expect, test } from "vitest";
import { buildRows, groupLines, type ChatRow } from "../../chatmodel/grouping";
import { chatLine } from "../../test/chat-line";
import type { ChatView } from "../../store/view";
import { CHUNK_LINES, drawFewer, drawIncluding, drawMoreAbove, drawnRows, drawnStart, DRAWN_MOST, KEPT_LINES, MARGIN_LINES, openingDraw, TAIL_LINES, WHOLE_LINES } from "./drawn";

const HOUR = 3_600_000;
/** `n` lines with ids 1..n, a minute apart, one author. */
const linesOf = (n: number, more: (id: number) => Partial<ChatView> = () => ({})) =>
  Array.from({ length: n }, (_, k) => chatLine(k + 1, { tsMs: 1_000_000 + k * 60_000, ...more(k + 1) }));

describe("what a window opens drawing", () => {
  const chat = linesOf(300);
  test.each([
    // targets: first drawn id (null: every line)
    [[], 300 - TAIL_LINES + 1],
    [[150], 150 - MARGIN_LINES],
    [[150, 100, undefined], 100 - MARGIN_LINES],
    [[10], null],
    // Ids not in the window, and lines not yet sent, are no target.
    [[9999, 0, null], 300 - TAIL_LINES + 1],
  ])("targets %o: from %o", (targets, want) => {
    expect(openingDraw(chat, targets)).toBe(want);
  });

  test("a window of a few pages draws every line", () => {
    expect(openingDraw(linesOf(WHOLE_LINES), [WHOLE_LINES - 5])).toBeNull();
    expect(openingDraw(linesOf(WHOLE_LINES + 1), [])).toBe(WHOLE_LINES + 1 - TAIL_LINES + 1);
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
    // One author's group holds every drawn line: whole groups are drawn, so none can go.
    [300, 300, null, undefined],
    [300, 250, 1, undefined],
  ])("%d lines in groups of %d drawn from %o: from %o", (n, size, from, want) => {
    const chat = chatOf(n, size);
    const part = drawnRows(buildRows(groupLines(chat, null), null), chat, from);
    const next = drawFewer(chat, part);
    expect(next).toBe(want);
    if (next === undefined) return;
    // What stays drawn is whole groups at the end, at least KEPT_LINES of them and fewer than before.
    const after = drawnRows(buildRows(groupLines(chat, null), null), chat, next);
    expect(n - after.hidden).toBeGreaterThanOrEqual(KEPT_LINES);
    expect(n - after.hidden).toBeLessThan(KEPT_LINES + size);
    expect(after.rows).toEqual(part.rows.slice(part.rows.length - after.rows.length));
  });
});
