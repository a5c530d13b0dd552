import { expect, test } from "vitest";
import { highlightPieces } from "./highlight";

const hits = (text: string, ranges: [number, number][]) => highlightPieces(text, ranges).map((p) => (p.hit ? `[${p.text}]` : p.text)).join("");

test("byte ranges become pieces on character boundaries, widened over mentions, merged", () => {
  const cases: [string, [number, number][], string][] = [
    ["hello world", [[6, 11]], "hello [world]"],
    ["hello world", [], "hello world"],
    // "ş" and "ı" are two bytes each: "Ayşe" is bytes 0-5.
    ["Ayşe yılmaz", [[0, 5], [6, 13]], "[Ayşe] [yılmaz]"],
    // An end inside a character ends before it; a start inside one starts at it.
    ["aşb", [[0, 2]], "[a]şb"],
    ["aşb", [[2, 3]], "a[ş]b"],
    ["a😀b", [[1, 4]], "a😀b"],
    ["a😀b", [[1, 5]], "a[😀]b"],
    // Past the end is clamped; reversed, empty and negative ranges are dropped or clamped.
    ["abc", [[1, 99]], "a[bc]"],
    ["abc", [[2, 1], [1, 1]], "abc"],
    ["abc", [[-5, 1]], "[a]bc"],
    // Overlapping and touching ranges merge, in any order.
    ["abcdef", [[3, 5], [0, 2], [1, 3]], "[abcde]f"],
    // A hit in a mention covers the whole mention; an invalid one is plain text.
    ["hi <@12> and <@all>!", [[6, 7], [15, 16]], "hi [<@12>] and [<@all>]!"],
    ["x <@0123>", [[5, 6]], "x <@0[1]23>"],
  ];
  for (const [text, ranges, want] of cases) expect(hits(text, ranges), `${text} ${JSON.stringify(ranges)}`).toBe(want);
  expect(highlightPieces("", [[0, 3]])).toEqual([]);
});
