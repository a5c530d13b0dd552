// The message text's own formatting: blocks read line by line (fenced code, quotes, bulleted and
// numbered lists, paragraphs) and inline pieces read character by character (escapes, code, bare
// and masked links, mentions, bold, strike-through, italics). It never fails: whatever forms no
// construct stays as written, and nothing becomes markup of the page.
import { MAX_PERSON_ID } from "../chatmodel/mentions";
import { linkEnd, linkStartsAt, wordAt, wordBefore } from "./links";
import type { Block, Piece } from "./pieces";

const FENCE = /^\s*```/;
const BULLET = /^\s*[-*+]\s+/;
const NUMBERED = /^\s*([0-9]{1,9})[.)]\s+/;
const BLANK = /^\s*$/;

const isQuote = (line: string) => line.startsWith(">");
const startsOther = (line: string) => FENCE.test(line) || isQuote(line) || BULLET.test(line) || NUMBERED.test(line) || BLANK.test(line);

/** A text's blocks. */
export function parseBlocks(text: string): Block[] {
  const lines = text.split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (FENCE.test(line)) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i++;
      blocks.push({ type: "code", text: body.join("\n") });
    } else if (isQuote(line)) {
      const out: Piece[][] = [];
      for (; i < lines.length && isQuote(lines[i]); i++) out.push(parseInline(lines[i].replace(/^>\s?/, "")));
      blocks.push({ type: "quote", lines: out });
    } else if (BULLET.test(line)) {
      const items: Piece[][] = [];
      for (; i < lines.length && BULLET.test(lines[i]); i++) items.push(parseInline(lines[i].replace(BULLET, "")));
      blocks.push({ type: "ul", items });
    } else if (NUMBERED.test(line)) {
      const start = Number(NUMBERED.exec(line)![1]);
      const items: Piece[][] = [];
      for (; i < lines.length && NUMBERED.test(lines[i]); i++) items.push(parseInline(lines[i].replace(NUMBERED, "")));
      blocks.push({ type: "ol", start, items });
    } else if (BLANK.test(line)) {
      i++;
    } else {
      const out: Piece[][] = [parseInline(line)];
      for (i++; i < lines.length && !startsOther(lines[i]); i++) out.push(parseInline(lines[i]));
      blocks.push({ type: "p", lines: out });
    }
  }
  return blocks;
}

const ESCAPABLE = "\\`*_~[]()>#+-.!|";
const MASKED_ADDRESS = /^(?:https?:\/\/|mailto:)[^\s<]/i;
const MENTION = /^<@(all|[1-9][0-9]{0,9})>/;

/**
 * Where each kind of closer may next be found: for every position the first later position that a
 * closer of that kind could stand at, judged against the whole line. Built once per line so that
 * searching for closers stays linear however many openers the line holds.
 */
class Closers {
  private readonly cache = new Map<string, Int32Array>();
  constructor(private readonly text: string) {}

  /** The first position p >= from with `ok(p)`, or -1. */
  next(kind: string, from: number, ok: (p: number) => boolean): number {
    let table = this.cache.get(kind);
    if (!table) {
      const n = this.text.length;
      table = new Int32Array(n + 1).fill(-1);
      for (let p = n - 1; p >= 0; p--) table[p] = ok(p) ? p : table[p + 1];
      this.cache.set(kind, table);
    }
    return from < table.length ? table[from] : -1;
  }
}

/** A line's inline pieces. */
export function parseInline(line: string): Piece[] {
  return new InlineParser(line).parse(0, line.length);
}

class InlineParser {
  private readonly closers: Closers;
  private backtickRuns: Int32Array | null = null;
  constructor(private readonly t: string) {
    this.closers = new Closers(t);
  }

  parse(start: number, end: number): Piece[] {
    const t = this.t;
    const out: Piece[] = [];
    let plain = "";
    const flush = () => {
      if (plain) out.push({ type: "text", text: plain });
      plain = "";
    };
    const emit = (p: Piece) => {
      flush();
      out.push(p);
    };
    let i = start;
    while (i < end) {
      const c = t[i];
      if (c === "\\" && i + 1 < end && ESCAPABLE.includes(t[i + 1])) {
        plain += t[i + 1];
        i += 2;
        continue;
      }
      if (c === "`") {
        let n = 0;
        while (i + n < end && t[i + n] === "`") n++;
        const close = this.backticks(n, i + n + 1, end);
        if (close < 0) {
          plain += t.slice(i, i + n);
          i += n;
        } else {
          emit({ type: "code", text: t.slice(i + n, close) });
          i = close + n;
        }
        continue;
      }
      if ((c === "h" || c === "H") && linkStartsAt(t, i)) {
        const stop = linkEnd(t, i, end);
        const href = t.slice(i, stop);
        emit({ type: "link", href, masked: false, children: [{ type: "text", text: href }] });
        i = stop;
        continue;
      }
      if (c === "<") {
        const m = MENTION.exec(t.slice(i, Math.min(end, i + 14)));
        if (m && (m[1] === "all" || Number(m[1]) <= MAX_PERSON_ID)) {
          emit({ type: "mention", id: m[1] });
          i += m[0].length;
          continue;
        }
      }
      if (c === "[") {
        const link = this.masked(i, end);
        if (link) {
          emit(link.piece);
          i = link.next;
          continue;
        }
      }
      if ((c === "*" && t[i + 1] === "*") || (c === "~" && t[i + 1] === "~")) {
        if (i + 1 < end) {
          const close = this.pair(c, i, end);
          if (close < 0) plain += c + c;
          else emit({ type: c === "*" ? "b" : "s", children: this.parse(i + 2, close) });
          i = close < 0 ? i + 2 : close + 2;
          continue;
        }
      }
      if ((c === "*" || (c === "_" && !wordBefore(t, i))) && i + 1 < end && t[i + 1] !== " ") {
        const close = this.single(c, i, end);
        if (close >= 0) {
          emit({ type: "i", children: this.parse(i + 1, close) });
          i = close + 1;
          continue;
        }
      }
      plain += c;
      i++;
    }
    flush();
    return out;
  }

  /** The first run of `n` backticks starting at or after `from` that ends by `end`, or -1. */
  private backticks(n: number, from: number, end: number): number {
    const runs = this.runs();
    const p = this.closers.next(`\`${n}`, from, (q) => runs[q] >= n);
    return p >= 0 && p + n <= end ? p : -1;
  }

  /** For every position the number of backticks in a row starting there. */
  private runs(): Int32Array {
    if (!this.backtickRuns) {
      const t = this.t;
      const runs = new Int32Array(t.length + 1);
      for (let q = t.length - 1; q >= 0; q--) runs[q] = t[q] === "`" ? runs[q + 1] + 1 : 0;
      this.backtickRuns = runs;
    }
    return this.backtickRuns;
  }

  /** The closer of "**" or "~~" opened at `i`: after one character at least, not after a space. */
  private pair(c: string, i: number, end: number): number {
    const t = this.t;
    const p = this.closers.next(c + c, i + 3, (q) => t[q] === c && t[q + 1] === c && t[q - 1] !== " ");
    return p >= 0 && p + 2 <= end ? p : -1;
  }

  /** The closer of a single "*" or "_" opened at `i`. */
  private single(c: string, i: number, end: number): number {
    const t = this.t;
    // Judged against the range: the character after the range's last one does not exist there.
    const ok = (q: number, limit: number) => {
      if (t[q] !== c || t[q - 1] === " ") return false;
      if (c === "*") return t[q - 1] !== "*" && (q + 1 >= limit || t[q + 1] !== "*");
      return !wordAt(t, q + 1, limit);
    };
    const p = this.closers.next(c, i + 2, (q) => ok(q, t.length));
    if (p >= 0 && p < end - 1) return p;
    if (end - 1 >= i + 2 && ok(end - 1, end)) return end - 1;
    return -1;
  }

  /** A masked link "[label](address)" at `i`, or null when the "[" is plain. */
  private masked(i: number, end: number): { piece: Piece; next: number } | null {
    const t = this.t;
    const mid = this.closers.next("](", i + 1, (q) => t[q] === "]" && t[q + 1] === "(");
    if (mid < 0 || mid + 2 > end) return null;
    const close = this.closers.next(")", mid + 2, (q) => t[q] === ")");
    if (close < 0 || close >= end) return null;
    const label = t.slice(i + 1, mid);
    const address = t.slice(mid + 2, close);
    if (label.trim() === "" || /\s/.test(address) || !MASKED_ADDRESS.test(address.trim())) return null;
    const href = address.trim();
    const children = unlink(this.parse(i + 1, mid));
    return { piece: { type: "link", href, masked: label.trim() !== href, children }, next: close + 1 };
  }
}

/** Pieces with every link replaced by its children (a link never holds another). */
function unlink(pieces: Piece[]): Piece[] {
  const out: Piece[] = [];
  for (const p of pieces) {
    if (p.type === "link") out.push(...unlink(p.children));
    else if (p.type === "b" || p.type === "i" || p.type === "s") out.push({ type: p.type, children: unlink(p.children) });
    else out.push(p);
  }
  return mergeText(out);
}

/** Joins neighbouring text pieces. */
function mergeText(pieces: Piece[]): Piece[] {
  const out: Piece[] = [];
  for (const p of pieces) {
    const last = out[out.length - 1];
    if (p.type === "text" && last?.type === "text") out[out.length - 1] = { type: "text", text: last.text + p.text };
    else out.push(p);
  }
  return out;
}
