// The search line: free words and the five filters ("from", "has", "in", "before", "after") split
// into terms, parsed into the fields of a search, completed at the caret, and a completion applied.
import { foldName } from "../chatmodel/names";
import type { SearchHas } from "../store/view";

export const FILTER_KEYS = ["from", "has", "in", "before", "after"] as const;
export type FilterKey = (typeof FILTER_KEYS)[number];

/** One term of the line; offsets are UTF-16 code units. */
export interface QueryTerm {
  start: number;
  end: number;
  /** The filter's key, or null for a free word. */
  key: FilterKey | null;
  /** A filter's text after its first ":" (one surrounding quotation mark each side dropped); a free word whole. */
  value: string;
  raw: string;
}

export interface SearchFilter {
  query: string;
  from?: number;
  has?: SearchHas;
  channelId?: number;
  before?: number;
  after?: number;
  problems: string[];
}

export interface SearchSuggestion {
  id: string;
  label: string;
  hint?: string;
  /** The text that replaces `start`..`end` of the line. */
  insert: string;
  start: number;
  end: number;
}

/** Who "from" can name and which channels "in" can name. */
export interface SearchPerson {
  id: number;
  name: string;
}
export interface SearchChannel {
  id: number;
  name: string;
}

const HAS_VALUES: readonly SearchHas[] = ["file", "link", "mention"];
const KEY_HINT: Record<FilterKey, string> = {
  from: "a person",
  has: "file, link or mention",
  in: "a channel",
  before: "a day (YYYY-MM-DD)",
  after: "a day (YYYY-MM-DD)",
};
const MAX_LISTED = 8;
const BLANK = /\s/;

const isKey = (k: string): k is FilterKey => (FILTER_KEYS as readonly string[]).includes(k);

/** The terms of `line`, left to right. */
export function splitQuery(line: string): QueryTerm[] {
  const terms: QueryTerm[] = [];
  let i = 0;
  while (i < line.length) {
    if (BLANK.test(line[i])) {
      i++;
      continue;
    }
    const start = i;
    let colon = -1;
    while (i < line.length && !BLANK.test(line[i])) {
      if (line[i] === ":" && colon < 0) {
        colon = i;
        if (line[i + 1] === '"') {
          // A quoted value may hold blanks; unclosed, it runs to the end of the line.
          const close = line.indexOf('"', i + 2);
          i = close < 0 ? line.length : close + 1;
          break;
        }
      }
      i++;
    }
    const raw = line.slice(start, i);
    const key = colon > start ? line.slice(start, colon).toLowerCase() : "";
    if (isKey(key)) {
      let value = raw.slice(colon - start + 1);
      if (value.startsWith('"')) value = value.slice(1);
      if (value.endsWith('"')) value = value.slice(0, -1);
      terms.push({ start, end: i, key, value, raw });
    } else terms.push({ start, end: i, key: null, value: raw, raw });
  }
  return terms;
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local date of `ms` as "YYYY-MM-DD". */
export function dayText(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The first instant of a local calendar day (month 1 to 12); years below 100 are not shifted. */
function localMidnight(year: number, month: number, day: number): number {
  const d = new Date(2000, 0, 1);
  d.setFullYear(year, month - 1, day);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function daysIn(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** A "YYYY-MM-DD" that names a real calendar day, as its numbers; null for anything else. */
export function readDay(text: string): { year: number; month: number; day: number } | null {
  const m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null;
  return { year, month, day };
}

/** The last millisecond of a local day: the next day's midnight less one, the next day found 36 h on. */
function dayEnd(year: number, month: number, day: number): number {
  const midnight = localMidnight(year, month, day);
  const later = new Date(midnight + 36 * 3_600_000);
  const next = localMidnight(later.getFullYear(), later.getMonth() + 1, later.getDate());
  return Number.isFinite(next) && next > midnight ? next - 1 : midnight + 86_400_000 - 1;
}

/** The search a line asks for, with every problem found in it. */
export function parseQuery(line: string, people: readonly SearchPerson[], channels: readonly SearchChannel[], now: number): SearchFilter {
  const filter: SearchFilter = { query: "", problems: [] };
  const words: string[] = [];
  for (const t of splitQuery(line)) {
    if (t.key === null) {
      words.push(t.value);
      continue;
    }
    if (t.value === "") continue;
    const folded = foldName(t.value);
    switch (t.key) {
      case "from": {
        const person = people.find((p) => foldName(p.name) === folded);
        if (person) filter.from = person.id;
        else filter.problems.push(`No one called “${t.value}”`);
        break;
      }
      case "has": {
        const has = t.value.toLowerCase();
        if ((HAS_VALUES as readonly string[]).includes(has)) filter.has = has as SearchHas;
        else filter.problems.push("has: takes file, link or mention");
        break;
      }
      case "in": {
        const name = t.value.startsWith("#") ? t.value.slice(1) : t.value;
        const channel = channels.find((c) => foldName(c.name) === foldName(name));
        if (channel) filter.channelId = channel.id;
        else filter.problems.push(`No text channel #${name}`);
        break;
      }
      case "before":
      case "after": {
        const d = readDay(t.value);
        if (!d) filter.problems.push(`${t.key}: takes a day like ${dayText(now)}`);
        else if (t.key === "before") filter.before = localMidnight(d.year, d.month, d.day);
        else filter.after = dayEnd(d.year, d.month, d.day);
        break;
      }
    }
  }
  filter.query = words.join(" ");
  return filter;
}

/** Whether a search may start: no problems, and words, a person or a kind of content to look for. */
export function runnable(filter: SearchFilter): boolean {
  return filter.problems.length === 0 && (filter.query.trim() !== "" || filter.from !== undefined || filter.has !== undefined);
}

function keySuggestions(prefix: string, start: number, end: number): SearchSuggestion[] {
  const p = prefix.toLowerCase();
  return FILTER_KEYS.filter((k) => k.startsWith(p)).map((k) => ({ id: `key-${k}`, label: `${k}:`, hint: KEY_HINT[k], insert: `${k}:`, start, end }));
}

/** Completions for the term at `caret` (the term the caret is in or right behind). */
export function suggestQuery(
  line: string,
  caret: number,
  people: readonly SearchPerson[],
  channels: readonly SearchChannel[],
  now: number,
): SearchSuggestion[] {
  const term = splitQuery(line).find((t) => t.start < caret && caret <= t.end);
  if (!term) return line.trim() === "" ? keySuggestions("", caret, caret) : [];
  const { start, end } = term;
  if (term.key === null) {
    if (term.raw.includes(":")) return [];
    return keySuggestions(term.raw, start, end).filter((s) => s.insert !== term.raw);
  }
  const v = foldName(term.value);
  const at = (id: string, label: string, text: string, hint?: string): SearchSuggestion => ({
    id,
    label,
    ...(hint !== undefined ? { hint } : {}),
    insert: `${term.key}:${text} `,
    start,
    end,
  });
  switch (term.key) {
    case "from":
      return people
        .filter((p) => {
          const name = foldName(p.name);
          return name.startsWith(v) || name.split(/\s+/).some((w) => w.startsWith(v));
        })
        .slice(0, MAX_LISTED)
        .map((p) => at(`from-${p.id}`, p.name, /\s/.test(p.name) ? `"${p.name}"` : p.name));
    case "has": {
      const plain = term.value.toLowerCase();
      return HAS_VALUES.filter((h) => h.startsWith(plain)).map((h) => at(`has-${h}`, h, h));
    }
    case "in": {
      const name = v.startsWith("#") ? v.slice(1) : v;
      return channels
        .filter((c) => foldName(c.name).startsWith(name))
        .slice(0, MAX_LISTED)
        .map((c) => at(`in-${c.id}`, `#${c.name}`, `#${c.name}`));
    }
    case "before":
    case "after": {
      if (readDay(term.value)) return [];
      const today = dayText(now);
      return today.startsWith(term.value) ? [at(`${term.key}-today`, today, today, "today")] : [];
    }
  }
}

/** The line with `s` applied, and the caret right behind the inserted text. */
export function applySuggestion(line: string, s: SearchSuggestion): { line: string; caret: number } {
  let rest = line.slice(s.end);
  if (rest.startsWith(" ")) rest = rest.slice(1);
  return { line: line.slice(0, s.start) + s.insert + rest, caret: s.start + s.insert.length };
}
