// A search result's text cut into plain and highlighted pieces from the native side's match ranges,
// which count UTF-8 bytes and are not trusted to be in order, in range or on character boundaries.
import { WIRE, wireId } from "../chatmodel/mentions";

export interface HighlightPiece {
  text: string;
  hit: boolean;
}

/** For each code point of `text`, its first UTF-8 byte and its UTF-16 offset; closed by the ends. */
function boundaries(text: string): { bytes: number[]; units: number[] } {
  const bytes: number[] = [];
  const units: number[] = [];
  let b = 0;
  let u = 0;
  for (const ch of text) {
    bytes.push(b);
    units.push(u);
    const cp = ch.codePointAt(0)!;
    b += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    u += ch.length;
  }
  bytes.push(b);
  units.push(u);
  return { bytes, units };
}

/** The UTF-16 offset of the code point a byte offset falls in (clamped to the text). */
function unitAt(b: { bytes: number[]; units: number[] }, byte: number): number {
  if (!(byte > 0)) return 0;
  let lo = 0;
  let hi = b.bytes.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (b.bytes[mid] <= byte) lo = mid;
    else hi = mid - 1;
  }
  return b.units[lo];
}

/** Spans sorted by start, each one that starts at or before the end of the previous merged into it. */
export function mergeSpans(spans: readonly (readonly [number, number])[]): [number, number][] {
  const merged: [number, number][] = [];
  for (const s of [...spans].sort((x, y) => x[0] - y[0])) {
    const last = merged[merged.length - 1];
    if (last && s[0] <= last[1]) last[1] = Math.max(last[1], s[1]);
    else merged.push([s[0], s[1]]);
  }
  return merged;
}

/** `text` as pieces, the hits being `ranges` (UTF-8 byte start and end) widened over whole mentions. */
export function highlightPieces(text: string, ranges: readonly (readonly [number, number])[]): HighlightPiece[] {
  const b = boundaries(text);
  const mentions = [...text.matchAll(WIRE)].filter((m) => wireId(m[1]) !== null).map((m) => [m.index, m.index + m[0].length] as const);
  const spans: [number, number][] = [];
  for (const [s, e] of ranges) {
    let start = unitAt(b, s);
    let end = unitAt(b, e);
    if (end <= start) continue;
    for (const [ms, me] of mentions) {
      if (start < me && end > ms) {
        start = Math.min(start, ms);
        end = Math.max(end, me);
      }
    }
    spans.push([start, end]);
  }
  const merged = mergeSpans(spans);
  const pieces: HighlightPiece[] = [];
  let at = 0;
  for (const [s, e] of merged) {
    if (s > at) pieces.push({ text: text.slice(at, s), hit: false });
    pieces.push({ text: text.slice(s, e), hit: true });
    at = e;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), hit: false });
  return pieces;
}
