import { describe, expect, it } from "vitest";
import { buildRows, groupLines, sameAuthor, type ChatRow, type GroupLine } from "./grouping";

// Local times in the tests' zone (Europe/Berlin).
const at = (iso: string) => new Date(iso).getTime();
const T = at("2026-03-10T12:00:00");

let nextId = 1;
function line(from: string | null, tsMs: number, extra: Partial<GroupLine> = {}): GroupLine {
  return { id: nextId++, from, mine: false, tsMs, reply: null, ...extra };
}
const reply = { id: 1, name: "x", avatar: 0, snippet: "", deleted: false, mine: false };

/** Rows as short strings: "day", "new", or the group's line ids joined by commas. */
function shape(rows: ChatRow<GroupLine>[]): string[] {
  return rows.map((r) => (r.kind === "group" ? r.group.lines.map((l) => l.id).join(",") : r.kind));
}

describe("same author", () => {
  it.each([
    ["system line", line(null, T), line(null, T), false],
    ["own and other's", line("A", T, { mine: true }), line("A", T), false],
    ["same person ids", line("A", T, { person: 7 }), line("B", T, { person: 7 }), true],
    ["same name, other ids", line("A", T, { person: 7 }), line("A", T, { person: 8 }), false],
    ["one id missing, same name", line("A", T, { person: 7 }), line("A", T), true],
    ["ids missing, other names", line("A", T), line("B", T), false],
  ])("%s", (_, a, b, want) => expect(sameAuthor(a, b)).toBe(want));
});

describe("grouping and rows", () => {
  it.each<[string, () => { lines: GroupLine[]; unread?: (l: GroupLine[]) => number }, string[]]>([
    ["one author within 5 minutes", () => ({ lines: [line("A", T), line("A", T + 299_999)] }), ["day", "1,2"]],
    ["exactly 5 minutes apart", () => ({ lines: [line("A", T), line("A", T + 300_000)] }), ["day", "1", "2"]],
    ["a reply a second later", () => ({ lines: [line("A", T), line("A", T + 1000, { reply })] }), ["day", "1", "2"]],
    ["earlier time", () => ({ lines: [line("A", T), line("A", T - 1000)] }), ["day", "1", "2"]],
    [
      "either side of local midnight",
      () => ({ lines: [line("A", at("2026-03-10T23:59:30")), line("A", at("2026-03-11T00:00:10"))] }),
      ["day", "1", "day", "2"],
    ],
    [
      "midnight at the change to summer time",
      () => ({ lines: [line("A", at("2026-03-28T23:59:00")), line("A", at("2026-03-29T00:01:00"))] }),
      ["day", "1", "day", "2"],
    ],
    [
      "a system line between two messages of one day",
      () => ({ lines: [line("A", T), line(null, T + 1000), line("A", T + 2000)] }),
      ["day", "1", "2", "3"],
    ],
    [
      "a system line opens the list, the next day's line gets its divider",
      () => ({ lines: [line(null, T), line("A", T + 86_400_000)] }),
      ["1", "day", "2"],
    ],
    [
      "the first unread line starts a group after its day divider",
      () => ({ lines: [line("A", at("2026-03-10T23:58:00")), line("A", at("2026-03-11T00:00:00"))], unread: (l) => l[1].id }),
      ["day", "1", "day", "new", "2"],
    ],
    [
      "the first unread line within a run",
      () => ({ lines: [line("A", T), line("A", T + 1), line("A", T + 2)], unread: (l) => l[1].id }),
      ["day", "1", "new", "2,3"],
    ],
  ])("%s", (_, make, want) => {
    nextId = 1;
    const { lines, unread } = make();
    const first = unread ? unread(lines) : null;
    expect(shape(buildRows(groupLines(lines, first), first))).toEqual(want);
  });

  it("an id of 0 never counts as the first unread line", () => {
    const lines = [line("A", T, { id: 0 }), line("A", T + 1, { id: 0 })];
    expect(shape(buildRows(groupLines(lines, 0), 0))).toEqual(["day", "0,0"]);
  });

  it("numbers groups in order and takes author and own mark from the first line", () => {
    nextId = 1;
    const groups = groupLines([line("A", T, { mine: true }), line("B", T + 1)], null);
    const rows = buildRows(groups, null).filter((r) => r.kind === "group");
    expect(rows.map((r) => (r.kind === "group" ? [r.index, r.group.from, r.group.mine] : null))).toEqual([
      [0, "A", true],
      [1, "B", false],
    ]);
  });
});
