import { spawnSync } from "node:child_process";
import { resolve } from "node:path";
import { expect, test } from "vitest";
import { UsageError, probe } from "../../tools/probe-commands";

const lines = JSON.stringify([
  { id: 1, from: "A", person: 2, mine: false, tsMs: Date.UTC(2026, 2, 10, 22, 59), reply: null },
  { id: 2, from: "A", person: 2, mine: false, tsMs: Date.UTC(2026, 2, 10, 23, 1), reply: null },
]);

test("the probe answers format, copy-link and rows, and refuses anything else", () => {
  expect(probe(["format"], "a **b** <@all> [x](mailto:m@e.example)\n2) two")).toBe(
    JSON.stringify([
      {
        type: "p",
        lines: [
          [
            { type: "text", text: "a " },
            { type: "b", children: [{ type: "text", text: "b" }] },
            { type: "text", text: " " },
            { type: "mention", id: "all" },
            { type: "text", text: " " },
            { type: "link", href: "mailto:m@e.example", masked: true, children: [{ type: "text", text: "x" }] },
          ],
        ],
      },
      { type: "ol", start: 2, items: [[{ type: "text", text: "two" }]] },
    ]),
  );
  expect(probe(["copy-link"], "(https://w.example/a_(b)).")).toBe("https://w.example/a_(b)");
  expect(probe(["copy-link"], "no link")).toBe("");
  // The tests' zone is Europe/Berlin: 23:01 UTC is already the next day there.
  expect(probe(["rows", "--unread", "2"], lines)).toBe("day 2026-03-10\ngroup 0 1\nday 2026-03-11\nnew\ngroup 1 2");
  for (const argv of [["frobnicate"], ["rows", "--unread"], ["format", "x"], []]) expect(() => probe(argv, "")).toThrow(UsageError);
});

test("the probe answers search-parse, search-suggest, highlight and drafts", () => {
  const who = ["--person", "7=Ayşe Yılmaz", "--channel", "3=genel", "--now", String(Date.UTC(2026, 2, 10, 12))];
  expect(probe(["search-parse", 'from:"ayşe yılmaz" in:#genel after:2026-03-10 hi', ...who], "")).toBe(
    JSON.stringify({ query: "hi", from: 7, has: null, channelId: 3, before: null, after: Date.UTC(2026, 2, 10, 23) - 1, problems: [], runnable: true }),
  );
  expect(JSON.parse(probe(["search-parse", "before:2026-02-30", ...who], "")).problems).toEqual(["before: takes a day like 2026-03-10"]);
  expect(probe(["search-suggest", "x from:a", "7", ...who], "")).toBe(
    JSON.stringify({ id: "from-7", label: "Ayşe Yılmaz", hint: null, insert: 'from:"Ayşe Yılmaz" ', start: 2, end: 8 }),
  );
  expect(probe(["search-suggest", "", "0"], "").split("\n")).toHaveLength(5);
  expect(probe(["highlight", "aş <@1>", "1-3,4-5"], "")).toBe(
    [{ text: "a", hit: false }, { text: "ş", hit: true }, { text: " ", hit: false }, { text: "<@1>", hit: true }].map((p) => JSON.stringify(p)).join("\n"),
  );
  const stored = JSON.stringify({ "h:1#2": { text: "older", at: 5, tokens: [] }, "h:1#3": { text: "newer", at: 9, tokens: [] }, bad: { text: 1 } });
  expect(probe(["drafts", "--now", "100"], stored)).toBe('{"key":"h:1#3","at":9,"text":"newer"}\n{"key":"h:1#2","at":5,"text":"older"}');
  expect(probe(["drafts", "--now", "100"], "not json")).toBe("");
  for (const argv of [["drafts"], ["drafts", "--now", "x"], ["search-parse"], ["search-parse", "x", "--now"], ["search-parse", "x", "--person", "Ayşe"], ["search-suggest", "x"], ["highlight", "x", "1-"]]) {
    expect(() => probe(argv, ""), argv.join(" ")).toThrow(UsageError);
  }
});

test("the probe runs from the command line with its zone from TZ and exit 2 for usage", () => {
  const root = resolve(__dirname, "..", "..");
  const run = (args: string[], input: string) =>
    spawnSync(resolve(root, "node_modules/.bin/tsx"), ["tools/pageprobe.ts", ...args], { cwd: root, input, encoding: "utf8", env: { ...process.env, TZ: "UTC" } });
  const rows = run(["rows"], lines);
  expect([rows.status, rows.stdout]).toEqual([0, "day 2026-03-10\ngroup 0 1,2\n"]);
  // No input given: a search request does not wait for standard input, and its zone is TZ's.
  const parsed = spawnSync(resolve(root, "node_modules/.bin/tsx"), ["tools/pageprobe.ts", "search-parse", "before:2026-03-10"], {
    cwd: root,
    encoding: "utf8",
    env: { ...process.env, TZ: "UTC" },
  });
  expect([parsed.status, JSON.parse(parsed.stdout).before]).toEqual([0, Date.UTC(2026, 2, 10)]);
  const bad = run(["frobnicate"], "");
  expect([bad.status, bad.stdout, bad.stderr.startsWith("usage: probe")]).toEqual([2, "", true]);
}, 120_000);

test("the probe answers the palette's scores and the notification pause in the zone of TZ", () => {
  expect(probe(["palette-score", "gen", "Open #genel", "--group", "Channels"], "")).toBe("3");
  expect(probe(["palette-score", "voice mute", "Mute microphone", "--group", "Voice"], "")).toBe("2.7");
  expect(probe(["palette-score", "zz", "Mute microphone"], "")).toBe("0");
  expect(probe(["pause-until", "manual", "--now", "0"], "")).toBe("null");
  expect(probe(["pause-status", "null", "--now", "0"], "")).toBe("Paused until you turn them back on");
  expect(probe(["crop", "4000", "1000", "1", "-900", "50"], "")).toBe('{"scale":0.28,"x":-420,"y":0,"side":1000,"left":3000,"top":0}');
  expect(probe(["crop", "300", "200", "nan", "1", "0"], "")).toBe('{"scale":1.4,"x":1,"y":0,"side":200,"left":49.2857,"top":0}');
  for (const bad of [["crop", "0", "10", "1", "0", "0"], ["crop", "1", "2", "3"], ["palette-score", "a"], ["pause-until", "noon", "--now", "1"], ["pause-status", "x", "--now", "1"], ["pause-until", "hour"]]) {
    expect(() => probe(bad, "")).toThrow(UsageError);
  }
  const zone = process.env.TZ;
  const run = (tz: string, ...args: string[]) => {
    process.env.TZ = tz;
    try {
      return probe(args, "");
    } finally {
      process.env.TZ = zone;
    }
  };
  const now = String(Date.UTC(2026, 2, 8, 4, 59)); // 23:59 in New York, the night summer time starts
  expect(run("America/New_York", "pause-until", "morning", "--now", now)).toBe(String(Date.UTC(2026, 2, 8, 12) / 1000));
  expect(run("Asia/Tokyo", "pause-status", String(Date.UTC(2026, 2, 8, 23) / 1000), "--now", now)).toBe("Paused until tomorrow 08:00");
});
