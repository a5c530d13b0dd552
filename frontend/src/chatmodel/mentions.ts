// Mentions: the "@" query while typing, suggestions, the tokens the composer shows, and the wire form
// ("<@" person id ">" or "<@all>") that is sent and stored.
import type { PersonView, U32 } from "../store/view";
import { compareNames, foldName } from "./names";

/** What the composer shows for a chosen mention ("@name") and what is sent in its place. */
export interface MentionToken {
  label: string;
  wire: string;
}

export type MentionSuggestion = { kind: "person"; person: PersonView } | { kind: "all" };

/** The largest person id a wire mention may carry. */
export const MAX_PERSON_ID = 4294967295;

/** A wire mention at any position: "all" or the id's digits in group 1. */
export const WIRE = /<@(all|[1-9][0-9]{0,9})>/g;

/** The id a wire mention names ("all" or decimal digits), or null when the digits are out of range. */
export function wireId(digits: string): string | null {
  return digits === "all" || Number(digits) <= MAX_PERSON_ID ? digits : null;
}

/** Calls `fn` for each valid wire mention of `text` and joins the replacements with the rest. */
export function replaceWire(text: string, fn: (id: string, wire: string) => string): string {
  return text.replace(WIRE, (wire, digits: string) => {
    const id = wireId(digits);
    return id === null ? wire : fn(id, wire);
  });
}

const SPACE = /\s/;
const LETTER_OR_NUMBER = /[\p{L}\p{N}]/u;
const MAX_QUERY = 32;

/** The "@" before the caret that suggestions are for, and the text typed after it; null when none. */
export function mentionQuery(text: string, caret: number, labels: readonly string[]): { at: number; query: string } | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf("@");
  if (at < 0) return null;
  if (at > 0 && !SPACE.test(before[at - 1])) return null;
  const query = before.slice(at + 1);
  if (query.length > MAX_QUERY || query.includes("@") || query.includes("\n") || query.startsWith(" ")) return null;
  const typed = "@" + query;
  if (labels.some((l) => typed.startsWith(l + " "))) return null;
  return { at, query };
}

/** Whether `name` matches a typed query: it or one of its words starts with it (Turkish lower case). */
export function nameMatches(name: string, query: string): boolean {
  const q = foldName(query.trim());
  if (q === "") return true;
  const n = foldName(name);
  return n.startsWith(q) || n.split(/\s+/).some((w) => w.startsWith(q));
}

const MAX_PEOPLE = 8;

/** Up to 8 other people who match (online first, then by name), then everyone when it matches. */
export function mentionSuggestions(people: readonly PersonView[], query: string, me: U32 | null): MentionSuggestion[] {
  const found = people
    .filter((p) => p.id !== me && nameMatches(p.name, query))
    .sort((a, b) => Number(b.online) - Number(a.online) || compareNames(a.name, b.name))
    .slice(0, MAX_PEOPLE)
    .map((person): MentionSuggestion => ({ kind: "person", person }));
  if (nameMatches("everyone", query)) found.push({ kind: "all" });
  return found;
}

/** The token a chosen suggestion puts into the composer. */
export function tokenOf(s: MentionSuggestion): MentionToken {
  return s.kind === "all" ? { label: "@everyone", wire: "<@all>" } : { label: `@${s.person.name}`, wire: `<@${s.person.id}>` };
}

/** The token with a label that no other token of the text has: "(2)", "(3)"… behind a taken one. */
export function uniqueToken(token: MentionToken, existing: readonly MentionToken[]): MentionToken {
  for (let n = 1; ; n++) {
    const label = n === 1 ? token.label : `${token.label} (${n})`;
    const holder = existing.find((t) => t.label === label);
    if (!holder || holder.wire === token.wire) return { label, wire: token.wire };
  }
}

/** Replaces "@" and the query (up to the caret) by the label and one space. */
export function insertMention(text: string, at: number, caret: number, label: string): { text: string; caret: number } {
  const rest = text.slice(caret);
  const head = text.slice(0, at) + label + " ";
  return { text: head + (rest.startsWith(" ") ? rest.slice(1) : rest), caret: head.length };
}

/** The text to send: each chosen mention's label (standing alone) becomes its wire form. */
export function toWire(text: string, tokens: readonly MentionToken[]): string {
  const sorted = [...tokens].sort((a, b) => b.label.length - a.label.length);
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (text[i] === "@" && (i === 0 || SPACE.test(text[i - 1]))) {
      const hit = sorted.find((t) => {
        if (!text.startsWith(t.label, i)) return false;
        const next = text.codePointAt(i + t.label.length);
        return next === undefined || !LETTER_OR_NUMBER.test(String.fromCodePoint(next));
      });
      if (hit) {
        out += hit.wire;
        i += hit.label.length;
        continue;
      }
    }
    out += text[i];
    i++;
  }
  return out;
}

/** A stored text as the composer edits it: known mentions as labels, with the tokens they use. */
export function toDisplay(text: string, people: readonly PersonView[]): { text: string; tokens: MentionToken[] } {
  const tokens: MentionToken[] = [];
  const shown = replaceWire(text, (id, wire) => {
    let base: MentionToken;
    if (id === "all") base = tokenOf({ kind: "all" });
    else {
      const person = people.find((p) => String(p.id) === id);
      if (!person) return wire;
      base = tokenOf({ kind: "person", person });
    }
    const token = uniqueToken(base, tokens);
    if (!tokens.some((t) => t.label === token.label)) tokens.push(token);
    return token.label;
  });
  return { text: shown, tokens };
}

/** The name a mention shows: "everyone", the person's name, or "unknown". */
export function mentionName(id: string, people: readonly PersonView[]): string {
  if (id === "all") return "everyone";
  return people.find((p) => String(p.id) === id)?.name ?? "unknown";
}

/** One-line plain text with mentions named; "file" for a text that is blank. */
export function plainSnippet(text: string, people: readonly PersonView[]): string {
  if (text.trim() === "") return "file";
  return replaceWire(text, (id) => `@${mentionName(id, people)}`);
}
