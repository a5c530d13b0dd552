// The probe's requests, answered from the page's own modules (see pageprobe.ts).
import { buildRows, groupLines, type GroupLine } from "../src/chatmodel/grouping";
import { copyLinkOf } from "../src/format/links";
import { readDrafts } from "../src/drafts/drafts";
import { parseBlocks } from "../src/format/parse";
import { highlightPieces } from "../src/search/highlight";
import { parseQuery, runnable, suggestQuery, type SearchChannel, type SearchPerson } from "../src/search/query";
import { codecText, parseFrame } from "../src/video/frame";
import { cropProbe, paletteScore, pauseStatusProbe, pauseUntilProbe } from "./probe-settings";

const USAGE = [
  "usage: probe format | probe copy-link | probe rows [--unread ID]   (input on standard input)",
  "       probe search-parse LINE [--now MS] [--person ID=NAME]... [--channel ID=NAME]...",
  "       probe search-suggest LINE CARET [--now MS] [--person ID=NAME]... [--channel ID=NAME]...",
  "       probe highlight TEXT S-E[,S-E...]",
  "       probe drafts --now MS   (a stored drafts text on standard input)",
  "       probe frame HEX",
  "       probe palette-score QUERY LABEL [--group GROUP]",
  "       probe pause-until hour|morning|manual --now MS   (zone from TZ)",
  "       probe pause-status UNTIL|null --now MS   (zone from TZ)",
  "       probe crop W H ZOOM X Y",
].join("\n");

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

const NUMBER = /^-?[0-9]+$/;

/** A search request's positional arguments and its options (the zone is the process's). */
function searchArgs(args: string[], positional: number) {
  const people: SearchPerson[] = [];
  const channels: SearchChannel[] = [];
  let now = Date.now();
  const rest = args.slice(positional);
  if (args.length < positional) usage();
  for (let k = 0; k < rest.length; k += 2) {
    const value = rest[k + 1];
    if (value === undefined) usage();
    if (rest[k] === "--now" && NUMBER.test(value)) now = Number(value);
    else if (rest[k] === "--person" || rest[k] === "--channel") {
      const m = /^([0-9]+)=(.*)$/s.exec(value);
      if (!m) usage();
      (rest[k] === "--person" ? people : channels).push({ id: Number(m[1]), name: m[2] });
    } else usage();
  }
  return { positional: args.slice(0, positional), people, channels, now };
}

function searchParse(args: string[]): string {
  const { positional, people, channels, now } = searchArgs(args, 1);
  const f = parseQuery(positional[0], people, channels, now);
  return JSON.stringify({
    query: f.query,
    from: f.from ?? null,
    has: f.has ?? null,
    channelId: f.channelId ?? null,
    before: f.before ?? null,
    after: f.after ?? null,
    problems: f.problems,
    runnable: runnable(f),
  });
}

function searchSuggest(args: string[]): string {
  const { positional, people, channels, now } = searchArgs(args, 2);
  if (!/^[0-9]+$/.test(positional[1])) usage();
  return suggestQuery(positional[0], Number(positional[1]), people, channels, now)
    .map((s) => JSON.stringify({ id: s.id, label: s.label, hint: s.hint ?? null, insert: s.insert, start: s.start, end: s.end }))
    .join("\n");
}

function highlight(args: string[]): string {
  if (args.length !== 2 || !/^[0-9]+-[0-9]+(,[0-9]+-[0-9]+)*$/.test(args[1])) usage();
  const ranges = args[1].split(",").map((r) => r.split("-").map(Number) as [number, number]);
  return highlightPieces(args[0], ranges)
    .map((p) => JSON.stringify({ text: p.text, hit: p.hit }))
    .join("\n");
}

/** A video channel message given as hexadecimal text, parsed: "DROP" or one line of JSON. */
function frame(args: string[]): string {
  if (args.length !== 1 || !/^([0-9a-fA-F]{2})*$/.test(args[0])) usage();
  const bytes = new Uint8Array(args[0].length / 2);
  for (let k = 0; k < bytes.length; k++) bytes[k] = parseInt(args[0].slice(2 * k, 2 * k + 2), 16);
  const f = parseFrame(bytes.buffer);
  if (!f) return "DROP";
  return JSON.stringify({
    user: f.user,
    timestamp: f.timestamp,
    keyframe: f.keyframe,
    stream: f.stream,
    description: f.description?.length ?? 0,
    data: f.data.length,
    codec: codecText(f.description),
  });
}

/**
 * The answer to a probe request: `argv` after the program name, `input` the whole of standard input
 * (read only by the requests that take input).
 */
export function probe(argv: string[], input: string | (() => string)): string {
  const [command, ...args] = argv;
  const read = () => (typeof input === "string" ? input : input());
  switch (command) {
    case "format":
      if (args.length) usage();
      return JSON.stringify(parseBlocks(read()));
    case "copy-link":
      if (args.length) usage();
      return copyLinkOf(read()) ?? "";
    case "rows":
      return rows(args, read());
    case "search-parse":
      return searchParse(args);
    case "search-suggest":
      return searchSuggest(args);
    case "highlight":
      return highlight(args);
    case "drafts":
      if (args.length !== 2 || args[0] !== "--now" || !NUMBER.test(args[1])) usage();
      return [...readDrafts(read(), Number(args[1]))].map(([key, d]) => JSON.stringify({ key, at: d.at, text: d.text })).join("\n");
    case "frame":
      return frame(args);
    case "palette-score":
      return paletteScore(args, usage);
    case "pause-until":
      return pauseUntilProbe(args, usage);
    case "pause-status":
      return pauseStatusProbe(args, usage);
    case "crop":
      return cropProbe(args, usage);
    default:
      usage();
  }
}
