// The probe's requests, answered from the page's own modules (see pageprobe.ts).
import { buildRows, groupLines, type GroupLine } from "../src/chatmodel/grouping";
import { copyLinkOf } from "../src/format/links";
import { parseBlocks } from "../src/format/parse";

const USAGE = "usage: probe format | probe copy-link | probe rows [--unread ID]   (input on standard input)";

/** A request the probe does not know: its usage goes to standard error with exit 2. */
export class UsageError extends Error {
  constructor() {
    super(USAGE);
  }
}

function usage(): never {
  throw new UsageError();
}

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

function rows(args: string[], input: string): string {
  let unread: number | null = null;
  if (args.length === 2 && args[0] === "--unread" && /^[0-9]+$/.test(args[1])) unread = Number(args[1]);
  else if (args.length !== 0) usage();
  const lines = readLines(input);
  return buildRows(groupLines(lines, unread), unread)
    .map((r) => (r.kind === "day" ? `day ${localDate(r.tsMs)}` : r.kind === "new" ? "new" : `group ${r.index} ${r.group.lines.map((l) => l.id).join(",")}`))
    .join("\n");
}

/** The answer to a probe request: `argv` after the program name, `input` the whole of standard input. */
export function probe(argv: string[], input: string): string {
  const [command, ...args] = argv;
  switch (command) {
    case "format":
      if (args.length) usage();
      return JSON.stringify(parseBlocks(input));
    case "copy-link":
      if (args.length) usage();
      return copyLinkOf(input) ?? "";
    case "rows":
      return rows(args, input);
    default:
      usage();
  }
}
