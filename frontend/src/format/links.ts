// Bare links: where one starts and how far it reaches, the link "Copy link" copies, and the split of
// a channel topic into text and links.

const LETTER_OR_NUMBER = /[\p{L}\p{N}]/u;
const SCHEME = /^https?:\/\//i;
const TRAILING_CHARS = ".,;:!?'\"";

/** Whether the code point ending right before `i` is a letter or number. */
export function wordBefore(text: string, i: number): boolean {
  if (i <= 0) return false;
  let start = i - 1;
  const unit = text.charCodeAt(start);
  if (unit >= 0xdc00 && unit <= 0xdfff && start > 0) {
    const high = text.charCodeAt(start - 1);
    if (high >= 0xd800 && high <= 0xdbff) start--;
  }
  return LETTER_OR_NUMBER.test(String.fromCodePoint(text.codePointAt(start)!));
}

/** Whether the code point at `i` exists and is a letter or number. */
export function wordAt(text: string, i: number, end = text.length): boolean {
  if (i >= end) return false;
  return LETTER_OR_NUMBER.test(String.fromCodePoint(text.codePointAt(i)!));
}

/** Whether a bare link starts at `i`: "http://" or "https://" in any case, not right after a letter or number. */
export function linkStartsAt(text: string, i: number): boolean {
  const c = text[i];
  return (c === "h" || c === "H") && !wordBefore(text, i) && SCHEME.test(text.slice(i, i + 8));
}

const STOP = /[\s<`]/;

/**
 * The end of the link starting at `i` (before `end`): the run up to white space, "<" or "`", less
 * trailing punctuation and any closing parenthesis that has no opening one.
 */
export function linkEnd(text: string, i: number, end = text.length): number {
  let j = i;
  let open = 0;
  let close = 0;
  while (j < end && !STOP.test(text[j])) {
    if (text[j] === "(") open++;
    else if (text[j] === ")") close++;
    j++;
  }
  for (;;) {
    const before = j;
    while (j > i && TRAILING_CHARS.includes(text[j - 1])) j--;
    if (j > i && text[j - 1] === ")" && close > open) {
      j--;
      close--;
    }
    if (j === before) return j;
  }
}

/** What "Copy link" copies: the link from the first "http://" or "https://", or null when there is none. */
export function copyLinkOf(text: string): string | null {
  const found = [text.indexOf("http://"), text.indexOf("https://")].filter((i) => i >= 0);
  if (found.length === 0) return null;
  const i = Math.min(...found);
  return text.slice(i, linkEnd(text, i));
}

export type TopicPiece = { type: "text"; text: string } | { type: "link"; href: string };

/** A channel topic as plain text and bare links (a link needs something other than "/" after "//"). */
export function topicLinks(text: string): TopicPiece[] {
  const out: TopicPiece[] = [];
  let plain = "";
  let i = 0;
  while (i < text.length) {
    if (linkStartsAt(text, i)) {
      const end = linkEnd(text, i);
      const href = text.slice(i, end);
      if (/[^/]/.test(href.slice(href.indexOf("//") + 2))) {
        if (plain) out.push({ type: "text", text: plain });
        plain = "";
        out.push({ type: "link", href });
        i = end;
        continue;
      }
    }
    plain += text[i];
    i++;
  }
  if (plain) out.push({ type: "text", text: plain });
  return out;
}
