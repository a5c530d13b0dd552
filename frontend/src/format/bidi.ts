// Bidirectional formatting characters in text others wrote. A chat text keeps them (right-to-left
// writers need them), but none may reorder what is drawn after it: a run that holds one is drawn in an
// isolate of its own, and a link, whose text must read in the order it opens, is drawn without them.

/** The embeddings and overrides U+202A to U+202E and the isolates U+2066 to U+2069. */
export const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
const DIRECTION_FORMATTING = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/g;

/** Whether `text` holds an embedding, override or isolate that could reorder what follows it. */
export function hasBidiControls(text: string): boolean {
  return text.search(BIDI_CONTROLS) >= 0;
}

/** `text` without its bidirectional controls and direction marks, for links: what they open reads in order. */
export function withoutDirectionFormatting(text: string): string {
  return text.replace(DIRECTION_FORMATTING, "");
}

/** The class that ends a run's bidirectional effects at the run's end. */
export const ISOLATE = "[unicode-bidi:isolate]";
