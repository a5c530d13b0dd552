import { describe, expect, test } from "vitest";
import { parseQuery } from "./query";
import { countLine, resultHeadings, searchAction, searchesByItself } from "./searching";
import type { SearchResultView } from "../store/view";

const people = [{ id: 102, name: "Quenra" }];
const channels = [
  { id: 10, name: "genel" },
  { id: 11, name: "links" },
];
const parse = (line: string) => parseQuery(line, people, channels, Date.UTC(2026, 2, 10));

describe("searching", () => {
  test.each([
    ["a", false],
    ["ab", true],
    ["ş ğ", true],
    ["in:links", false],
    ["in:links has:link", true],
    ["from:quenra", true],
    ["ab from:nobody", false],
  ])("%j searches by itself: %s", (line, want) => {
    expect(searchesByItself(parse(line))).toBe(want);
  });

  test("the action's channel: the line's own, else none for all channels, else the open one", () => {
    expect(searchAction(parse("x in:links"), true, 10).channelId).toBe(11);
    expect(searchAction(parse("x"), true, 10).channelId).toBeNull();
    expect(searchAction(parse("x from:Quenra"), false, 10)).toEqual({ type: "search", query: "x", channelId: 10, from: 102, has: null, before: null, after: null });
  });

  test.each([
    [{ loading: true, error: null, results: 0, more: false }, "Searching…"],
    [{ loading: false, error: "boom", results: 0, more: false }, "Search failed"],
    [{ loading: false, error: "boom", results: 2, more: false }, "2 results"],
    [{ loading: false, error: null, results: 1, more: false }, "1 result"],
    [{ loading: false, error: null, results: 1, more: true }, "1+ results"],
    [{ loading: false, error: null, results: 0, more: false }, "0 results"],
  ])("count line %j", (s, want) => {
    expect(countLine({ ...s, results: Array(s.results).fill(null) })).toBe(want);
  });

  test("a heading before each new channel or day", () => {
    const day = Date.UTC(2026, 2, 10, 12);
    const r = (channelId: number, tsMs: number) => ({ channelId, line: { tsMs } }) as SearchResultView;
    const names = (id: number) => (id === 10 ? "genel" : "links");
    const h = resultHeadings([r(10, day), r(10, day - 60_000), r(11, day - 120_000), r(11, day - 3 * 86_400_000)], names, day);
    expect(h.map((x) => x?.split(" · ")[0] ?? null)).toEqual(["#genel", null, "#links", "#links"]);
  });
});
