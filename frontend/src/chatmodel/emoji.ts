// The emoji vocabulary: the table of short names, the quick reactions, ":" completion while typing,
// the picker's search and the list of recently picked emoji.

export interface EmojiEntry {
  code: string;
  char: string;
}

const FE0F = "\u{FE0F}";

/** Every emoji the page names, in the order the picker shows them. */
export const EMOJI: readonly EmojiEntry[] = (
  [
    ["smile", "\u{1F604}"],
    ["grin", "\u{1F601}"],
    ["joy", "\u{1F602}"],
    ["rofl", "\u{1F923}"],
    ["slight_smile", "\u{1F642}"],
    ["upside_down", "\u{1F643}"],
    ["wink", "\u{1F609}"],
    ["blush", "\u{1F60A}"],
    ["heart_eyes", "\u{1F60D}"],
    ["star_struck", "\u{1F929}"],
    ["kissing_heart", "\u{1F618}"],
    ["hugging", "\u{1F917}"],
    ["thinking", "\u{1F914}"],
    ["neutral_face", "\u{1F610}"],
    ["unamused", "\u{1F612}"],
    ["roll_eyes", "\u{1F644}"],
    ["grimacing", "\u{1F62C}"],
    ["relieved", "\u{1F60C}"],
    ["pensive", "\u{1F614}"],
    ["sob", "\u{1F62D}"],
    ["cry", "\u{1F622}"],
    ["open_mouth", "\u{1F62E}"],
    ["scream", "\u{1F631}"],
    ["rage", "\u{1F621}"],
    ["sweat_smile", "\u{1F605}"],
    ["sunglasses", "\u{1F60E}"],
    ["nerd", "\u{1F913}"],
    ["partying_face", "\u{1F973}"],
    ["skull", "\u{1F480}"],
    ["see_no_evil", "\u{1F648}"],
    ["eyes", "\u{1F440}"],
    ["shrug", "\u{1F937}"],
    ["facepalm", "\u{1F926}"],
    ["thumbsup", "\u{1F44D}"],
    ["thumbsdown", "\u{1F44E}"],
    ["ok_hand", "\u{1F44C}"],
    ["clap", "\u{1F44F}"],
    ["wave", "\u{1F44B}"],
    ["pray", "\u{1F64F}"],
    ["muscle", "\u{1F4AA}"],
    ["raised_hands", "\u{1F64C}"],
    ["fire", "\u{1F525}"],
    ["sparkles", "\u{2728}"],
    ["tada", "\u{1F389}"],
    ["100", "\u{1F4AF}"],
    ["heart", "\u{2764}" + FE0F],
    ["broken_heart", "\u{1F494}"],
    ["check", "\u{2705}"],
    ["x", "\u{274C}"],
    ["warning", "\u{26A0}" + FE0F],
    ["coffee", "\u{2615}"],
    ["beer", "\u{1F37A}"],
    ["pizza", "\u{1F355}"],
    ["rocket", "\u{1F680}"],
    ["headphones", "\u{1F3A7}"],
    ["video_game", "\u{1F3AE}"],
  ] as const
).map(([code, char]) => ({ code, char }));

/** The six reactions offered first, in order. */
export const QUICK_REACTIONS: readonly string[] = ["\u{1F44D}", "\u{2764}" + FE0F, "\u{1F602}", "\u{1F389}", "\u{1F62E}", "\u{1F622}"];

/** The table entry of an emoji, if it has one. */
export function emojiEntry(char: string): EmojiEntry | undefined {
  return EMOJI.find((e) => e.char === char);
}

const QUERY = /(?:^|\s):([A-Za-z0-9_+-]{2,})$/;

/** The ":" completion before the caret: where the ":" stands and the lower-cased name typed after it. */
export function emojiQuery(text: string, caret: number): { start: number; query: string } | null {
  const m = QUERY.exec(text.slice(0, caret));
  if (!m) return null;
  return { start: caret - m[1].length - 1, query: m[1].toLowerCase() };
}

/** Entries whose code equals, starts with, then contains `q` elsewhere, each class in table order. */
function ranked(q: string, withExact: boolean): EmojiEntry[] {
  const exact = withExact ? EMOJI.filter((e) => e.code === q) : [];
  const starts = EMOJI.filter((e) => e.code.startsWith(q) && !exact.includes(e));
  const inside = EMOJI.filter((e) => !e.code.startsWith(q) && e.code.includes(q));
  return [...exact, ...starts, ...inside];
}

/** At most 8 completions for a ":" query. */
export function emojiSuggestions(query: string): EmojiEntry[] {
  return ranked(query, false).slice(0, 8);
}

/** Replaces the text from `start` to the caret by the emoji; the caret goes after it. */
export function insertEmoji(text: string, start: number, caret: number, emoji: string): { text: string; caret: number } {
  return { text: text.slice(0, start) + emoji + text.slice(caret), caret: start + emoji.length };
}

/** The picker's search: the whole table for an empty query, else the exact code, then prefix, then infix. */
export function emojiSearch(query: string): EmojiEntry[] {
  const q = query
    .trim()
    .toLowerCase()
    .replace(/^:+|:+$/g, "")
    .replace(/\s+/g, "_");
  return q === "" ? [...EMOJI] : ranked(q, true);
}

const MAX_RECENT = 8;

/** The recent list after picking `emoji`: table emoji only, newest first, at most 8. */
export function rememberEmoji(recent: readonly string[], emoji: string): string[] {
  const known = recent.filter((e) => emojiEntry(e) !== undefined);
  const next = emojiEntry(emoji) ? [emoji, ...known.filter((e) => e !== emoji)] : known;
  return next.slice(0, MAX_RECENT);
}
