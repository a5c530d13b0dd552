// The parsed form of a message text: blocks of lines, each line a list of inline pieces.

export type Piece =
  | { type: "text"; text: string }
  | { type: "code"; text: string }
  | { type: "b" | "i" | "s"; children: Piece[] }
  | { type: "mention"; id: string }
  | { type: "link"; href: string; masked: boolean; children: Piece[] };

export type Block =
  | { type: "p" | "quote"; lines: Piece[][] }
  | { type: "code"; text: string }
  | { type: "ul"; items: Piece[][] }
  | { type: "ol"; start: number; items: Piece[][] };

/** The plain text of pieces: text and code as written, mentions in wire form, the rest by children. */
export function plainOf(pieces: readonly Piece[]): string {
  let out = "";
  for (const p of pieces) {
    if (p.type === "text" || p.type === "code") out += p.text;
    else if (p.type === "mention") out += `<@${p.id}>`;
    else out += plainOf(p.children);
  }
  return out;
}
