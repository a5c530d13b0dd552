import { spawnSync } from "node:child_process";
import { resolve } from "node:path";
import { expect, test } from "vitest";

const root = resolve(__dirname, "..", "..");
const probe = (args: string[], input: string, tz = "Europe/Berlin") =>
  spawnSync(resolve(root, "node_modules/.bin/tsx"), ["tools/pageprobe.ts", ...args], { cwd: root, input, encoding: "utf8", env: { ...process.env, TZ: tz } });

test("pageprobe answers format, copy-link and rows, and prints its usage for anything else", () => {
  const format = probe(["format"], "a **b** <@all> [x](mailto:m@e.example)\n2) two");
  expect(format.status).toBe(0);
  expect(format.stdout).toBe(
    JSON.stringify([
      { type: "p", lines: [[{ type: "text", text: "a " }, { type: "b", children: [{ type: "text", text: "b" }] }, { type: "text", text: " " }, { type: "mention", id: "all" }, { type: "text", text: " " }, { type: "link", href: "mailto:m@e.example", masked: true, children: [{ type: "text", text: "x" }] }]] },
      { type: "ol", start: 2, items: [[{ type: "text", text: "two" }]] },
    ]) + "\n",
  );
  expect(probe(["copy-link"], "(https://w.example/a_(b)).").stdout).toBe("https://w.example/a_(b)\n");
  expect(probe(["copy-link"], "no link").stdout).toBe("\n");

  const lines = JSON.stringify([
    { id: 1, from: "A", person: 2, mine: false, tsMs: Date.UTC(2026, 2, 10, 22, 59), reply: null },
    { id: 2, from: "A", person: 2, mine: false, tsMs: Date.UTC(2026, 2, 10, 23, 1), reply: null },
  ]);
  expect(probe(["rows"], lines, "UTC").stdout).toBe("day 2026-03-10\ngroup 0 1,2\n");
  expect(probe(["rows", "--unread", "2"], lines, "Europe/Berlin").stdout).toBe("day 2026-03-10\ngroup 0 1\nday 2026-03-11\nnew\ngroup 1 2\n");

  const bad = probe(["frobnicate"], "");
  expect([bad.status, bad.stdout, bad.stderr.startsWith("usage: probe")]).toEqual([2, "", true]);
}, 30_000);
