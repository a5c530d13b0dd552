// Answers questions about the page's own rules from the command line, for scripts and tests:
//   probe format           the blocks of the text on standard input, as one line of JSON
//   probe copy-link        what "Copy link" copies for the text on standard input (empty line: not offered)
//   probe rows [--unread ID]  the message list's rows for a JSON array of chat lines on standard input
// Result on standard output with exit 0; usage on standard error with exit 2.
import { readFileSync } from "node:fs";
import { buildRows, groupLines, type GroupLine } from "../src/chatmodel/grouping";
import { copyLinkOf } from "../src/format/links";
import { parseBlocks } from "../src/format/parse";

const USAGE = "usage: probe format | probe copy-link | probe rows [--unread ID]   (input on standard input)";

function usage(): never {
  process.stderr.write(USAGE + "\n");
  process.exit(2);
}

const stdin = () => readFileSync(0, "utf8");

/** A local date as YYYY-MM-DD in the process's zone. */
function localDate(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function readLines(text: string): GroupLine[] {
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value)) throw new Error("expected a JSON array of lines");
  return value.map((v: Record<string, unknown>) => ({
    id: Number(v.id ?? 0),
    from: typeof v.from === "string" ? v.from : null,
    person: typeof v.person === "number" ? v.person : undefined,
    mine: v.mine === true,
    tsMs: Number(v.tsMs ?? 0),
    reply: (v.reply ?? null) as GroupLine["reply"],
  }));
}

function rows(args: string[]): string {
  let unread: number | null = null;
  if (args.length === 2 && args[0] === "--unread" && /^[0-9]+$/.test(args[1])) unread = Number(args[1]);
  else if (args.length !== 0) usage();
  const lines = readLines(stdin());
  return buildRows(groupLines(lines, unread), unread)
    .map((r) => (r.kind === "day" ? `day ${localDate(r.tsMs)}` : r.kind === "new" ? "new" : `group ${r.index} ${r.group.lines.map((l) => l.id).join(",")}`))
    .join("\n");
}

function main(argv: string[]): string {
  const [command, ...args] = argv;
  switch (command) {
    case "format":
      if (args.length) usage();
      return JSON.stringify(parseBlocks(stdin()));
    case "copy-link":
      if (args.length) usage();
      return copyLinkOf(stdin()) ?? "";
    case "rows":
      return rows(args);
    default:
      usage();
  }
}

try {
  process.stdout.write(main(process.argv.slice(2)) + "\n");
} catch (e) {
  process.stderr.write(`probe: ${e instanceof Error ? e.message : String(e)}\n`);
  process.exit(1);
}
