// How well a palette entry matches what the user typed: a plain ranking of prefix, word-start,
// substring and in-order matches, with no fuzzy-search library behind it.

const SEPARATORS = [" ", "#", "·", "(", "-"];
const WORD_BREAK = /[ #·(-]+/;

/** The score of `text` (lower-cased) for `query` (trimmed and lower-cased, not empty). */
export function scoreText(text: string, query: string): number {
  if (text.startsWith(query)) return 3;
  if (SEPARATORS.some((s) => text.includes(s + query))) return 2;
  if (text.split(WORD_BREAK).some((w) => w !== "" && w.startsWith(query))) return 2;
  if (text.includes(query)) return 1;
  let at = 0;
  for (const ch of text) {
    if (at < query.length && query.startsWith(ch, at)) at += ch.length;
  }
  return at === query.length ? 0.5 : 0;
}

const LEAD = /^(open |join |you're in )#?/;

/** What is scored of an entry. */
export interface Scored {
  label: string;
  group: string;
}

/** An entry's score for a raw query: 0 when it does not match (an empty query matches nothing). */
export function entryScore(entry: Scored, rawQuery: string): number {
  const q = rawQuery.trim().toLowerCase();
  if (q === "") return 0;
  const label = entry.label.toLowerCase();
  return Math.max(
    scoreText(label.replace(LEAD, ""), q),
    scoreText(label, q),
    0.9 * scoreText(`${entry.group.toLowerCase()} ${label}`, q),
  );
}

/** The entries shown for a query: all in order without one, else the matching ones by score, ties in order. */
export function rankEntries<T extends Scored>(entries: T[], rawQuery: string): T[] {
  if (rawQuery.trim() === "") return entries;
  return entries
    .map((e, i) => ({ e, i, s: entryScore(e, rawQuery) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.e);
}
