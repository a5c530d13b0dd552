import { afterEach, describe, expect, test } from "vitest";
import { applySuggestion, dayText, parseQuery, runnable, splitQuery, suggestQuery, type SearchFilter } from "./query";

const people = [
  { id: 1, name: "Ayşe Yılmaz" },
  { id: 2, name: "Irmak" },
  { id: 3, name: "İlker" },
  { id: 4, name: "Bora" },
];
const channels = [
  { id: 10, name: "genel" },
  { id: 11, name: "Oyun" },
];
// 2026-03-10 12:00 in the tests' zone (Europe/Berlin).
const NOW = new Date(2026, 2, 10, 12).getTime();

const parse = (line: string) => parseQuery(line, people, channels, NOW);

describe("splitting", () => {
  test("terms, keys and values", () => {
    const cases: [string, [string, string | null, string][]][] = [
      ["a  b", [["a", null, "a"], ["b", null, "b"]]],
      ['FROM:"Ayşe Yılmaz" x', [['FROM:"Ayşe Yılmaz"', "from", "Ayşe Yılmaz"], ["x", null, "x"]]],
      // Unclosed: the rest of the line is the value.
      ['from:"Ayşe Yıl', [['from:"Ayşe Yıl', "from", "Ayşe Yıl"]]],
      // Links, times, unknown keys and a leading colon stay free words.
      ["https://x.example 12:30 to:me :in", [["https://x.example", null, "https://x.example"], ["12:30", null, "12:30"], ["to:me", null, "to:me"], [":in", null, ":in"]]],
      ["in:a:b has:", [["in:a:b", "in", "a:b"], ["has:", "has", ""]]],
    ];
    for (const [line, want] of cases) expect(splitQuery(line).map((t) => [t.raw, t.key, t.value]), line).toEqual(want);
    const [t] = splitQuery("  from:x");
    expect([t.start, t.end]).toEqual([2, 8]);
  });
});

describe("parsing", () => {
  test("filters, problems and whether the search may start", () => {
    const cases: [string, Partial<SearchFilter>, boolean][] = [
      ["  hello   world ", { query: "hello world", problems: [] }, true],
      // Turkish lower-casing: I is ı, İ is i.
      ["from:IRMAK", { query: "", from: 2, problems: [] }, true],
      ["from:ilker", { query: "", from: 3, problems: [] }, true],
      ["from:irmak", { query: "", problems: ["No one called “irmak”"] }, false],
      ['from:"ayşe yılmaz" x', { query: "x", from: 1, problems: [] }, true],
      ["HAS:LINK", { query: "", has: "link", problems: [] }, true],
      ["has:files", { query: "", problems: ["has: takes file, link or mention"] }, false],
      ["in:#GENEL", { query: "", channelId: 10, problems: [] }, false],
      ["in:genel has:link", { query: "", channelId: 10, has: "link", problems: [] }, true],
      ["in:#nope x", { query: "x", problems: ["No text channel #nope"] }, false],
      ["from: has: x", { query: "x", problems: [] }, true],
      ["before:2024-02-30 after:2024-2-3 x", { query: "x", problems: ["before: takes a day like 2026-03-10", "after: takes a day like 2026-03-10"] }, false],
      ["before:2024-02-29", { query: "", before: new Date(2024, 1, 29).getTime(), problems: [] }, false],
      ["in:oyun in:genel x", { query: "x", channelId: 10, problems: [] }, true],
      ["from:nobody has:no", { query: "", problems: ["No one called “nobody”", "has: takes file, link or mention"] }, false],
    ];
    for (const [line, want, run] of cases) {
      const f = parse(line);
      expect(f, line).toEqual(want);
      expect(runnable(f), line).toBe(run);
    }
  });

  test("a day is a real calendar day, never rolled over", () => {
    for (const bad of ["2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "1900-02-29", "２０２４-01-01", "2024-01-1 "]) {
      expect(parse(`before:${bad}`).problems, bad).toEqual(["before: takes a day like 2026-03-10"]);
    }
    expect(parse("after:2000-02-29").after).toBe(new Date(2000, 2, 1).getTime() - 1);
    expect(dayText(parse("before:0099-12-31").before!)).toBe("0099-12-31");
  });
});

describe("days across zones", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  // [zone, day, hours from its midnight to the next]: days of a daylight-saving change included.
  const cases: [string, string, number][] = [
    ["Europe/Berlin", "2026-03-29", 23],
    ["Europe/Berlin", "2026-10-25", 25],
    ["America/New_York", "2024-03-10", 23],
    ["America/New_York", "2024-11-03", 25],
    ["Australia/Lord_Howe", "2024-04-07", 24.5],
    ["Asia/Tokyo", "2024-06-01", 24],
    ["UTC", "2024-02-29", 24],
    // Midnight itself is skipped here: the day starts at 01:00.
    ["America/Santiago", "2024-09-08", 23],
  ];
  test.each(cases)("%s %s", (tz, day, hours) => {
    process.env.TZ = tz;
    const f = parseQuery(`before:${day} after:${day}`, people, channels, NOW);
    expect(f.problems).toEqual([]);
    expect(dayText(f.before!)).toBe(day);
    expect(dayText(f.before! - 1)).not.toBe(day);
    expect(dayText(f.after!)).toBe(day);
    expect(dayText(f.after! + 1)).not.toBe(day);
    expect((f.after! + 1 - f.before!) / 3_600_000).toBe(hours);
  });
});

describe("suggestions", () => {
  const suggest = (line: string, caret = line.length) => suggestQuery(line, caret, people, channels, NOW);
  const ids = (line: string, caret?: number) => suggest(line, caret).map((s) => s.id);

  test("which suggestions appear at the caret", () => {
    const cases: [string, number | undefined, string[]][] = [
      ["", undefined, ["key-from", "key-has", "key-in", "key-before", "key-after"]],
      ["   ", 1, ["key-from", "key-has", "key-in", "key-before", "key-after"]],
      ["hello ", undefined, []],
      ["hello", 0, []],
      ["F", undefined, ["key-from"]],
      ["a", undefined, ["key-after"]],
      ["in", undefined, ["key-in"]],
      ["x:y", undefined, []],
      ["from:", undefined, ["from-1", "from-2", "from-3", "from-4"]],
      // A word of the name, Turkish folding: "y" finds "Yılmaz", "I" finds "Irmak" only.
      ["from:y", undefined, ["from-1"]],
      ["from:I", undefined, ["from-2"]],
      ["from:i", undefined, ["from-3"]],
      ["HAS:L", undefined, ["has-link"]],
      ["in:#o", undefined, ["in-11"]],
      ["before:2026", undefined, ["before-today"]],
      ["before:2025", undefined, []],
      ["after:2026-03-10", undefined, []],
    ];
    for (const [line, caret, want] of cases) expect(ids(line, caret), `${line}@${caret}`).toEqual(want);
  });

  test("inserts, labels and hints", () => {
    const [ayse] = suggest("hi from:ay");
    expect(ayse).toEqual({ id: "from-1", label: "Ayşe Yılmaz", insert: 'from:"Ayşe Yılmaz" ', start: 3, end: 10 });
    expect(applySuggestion("hi from:ay", ayse)).toEqual({ line: 'hi from:"Ayşe Yılmaz" ', caret: 22 });
    const [channel] = suggest("in:g x", 4);
    expect([channel.label, channel.insert]).toEqual(["#genel", "in:#genel "]);
    // The space behind the term is not doubled.
    expect(applySuggestion("in:g x", channel)).toEqual({ line: "in:#genel x", caret: 10 });
    expect(suggest("after:")[0]).toEqual({ id: "after-today", label: "2026-03-10", hint: "today", insert: "after:2026-03-10 ", start: 0, end: 6 });
    expect(suggest("fr")[0]).toEqual({ id: "key-from", label: "from:", hint: "a person", insert: "from:", start: 0, end: 2 });
    expect(applySuggestion("fr", suggest("fr")[0])).toEqual({ line: "from:", caret: 5 });
  });

  test("at most eight people or channels", () => {
    const many = Array.from({ length: 12 }, (_, k) => ({ id: k + 1, name: `p${k}` }));
    expect(suggestQuery("from:p", 6, many, many, NOW)).toHaveLength(8);
    expect(suggestQuery("in:p", 4, many, many, NOW)).toHaveLength(8);
  });
});
