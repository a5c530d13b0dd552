// The one-line plain form of a message text for reply quotes and announcements, and the cache of
// parsed texts shared by every drawing of a message.
import { parseBlocks, parseInline } from "./parse";
import { plainOf, type Block } from "./pieces";

const LEADING_MARKER = /^(?:>|[-*+]|[0-9]+\.|#{1,6})\s+/;

/** The text with one leading block marker removed and all formatting removed; mentions stay in wire form. */
export function snippetSource(text: string): string {
  return text
    .replace(LEADING_MARKER, "")
    .split("\n")
    .map((line) => plainOf(parseInline(line)))
    .join(" ");
}

const CACHE_SIZE = 1000;
const cache = new Map<string, Block[]>();

/** The blocks of a text, parsed once while the text is among the last thousand asked for. */
export function blocksOf(text: string): Block[] {
  let blocks = cache.get(text);
  if (blocks) {
    cache.delete(text);
  } else {
    blocks = parseBlocks(text);
    if (cache.size >= CACHE_SIZE) cache.delete(cache.keys().next().value!);
  }
  cache.set(text, blocks);
  return blocks;
}
