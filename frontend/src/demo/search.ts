// The demo's message search: a search opens its record, runs 450 to 750 ms later through the text
// channels' histories (words matched after folding case and accents the Turkish way), pages of 25
// newest first with their highlights in UTF-8 bytes, and the next page on request.
import type { ChatView, SearchResultView, SearchView, U32, View } from "../store/view";
import type { DemoHandlers, DemoServer } from "./server";
import { history } from "./chat";
import { mergeSpans } from "../search/highlight";

export const PAGE_SIZE = 25;
const FAIL_MS = 300;

/** A character folded for comparison: Turkish lower case, no combining marks, dotless ı as i. */
const foldChar = (ch: string) =>
  ch
    .toLocaleLowerCase("tr")
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .replace(/ı/g, "i");

/** `text` folded, with the UTF-16 range of the original character behind each folded unit. */
export function foldText(text: string): { folded: string; from: number[]; to: number[] } {
  let folded = "";
  const from: number[] = [];
  const to: number[] = [];
  let at = 0;
  for (const ch of text) {
    const f = foldChar(ch);
    folded += f;
    for (let k = 0; k < f.length; k++) {
      from.push(at);
      to.push(at + ch.length);
    }
    at += ch.length;
  }
  return { folded, from, to };
}

const utf8Bytes = (s: string) => new TextEncoder().encode(s).length;

/**
 * The ranges of `text` (UTF-8 bytes, sorted, overlapping and touching ones merged) where the words
 * occur after folding, or null when a word does not occur at all.
 */
export function matchWords(text: string, words: readonly string[]): [number, number][] | null {
  const { folded, from, to } = foldText(text);
  const spans: [number, number][] = [];
  for (const word of words) {
    const w = foldText(word).folded;
    if (w === "") continue;
    let at = folded.indexOf(w);
    if (at < 0) return null;
    while (at >= 0) {
      spans.push([from[at], to[at + w.length - 1]]);
      at = folded.indexOf(w, at + w.length);
    }
  }
  return mergeSpans(spans).map(([s, e]) => [utf8Bytes(text.slice(0, s)), utf8Bytes(text.slice(0, e))]);
}

type Asked = Pick<SearchView, "query" | "channelId" | "from" | "has" | "before" | "after">;

/** Whether `line` is found by the search `asked` (person given by name); its highlights when so. */
function found(line: ChatView, asked: Asked, person: string | null, words: string[]): [number, number][] | null {
  if (line.id === 0 || line.deleted || line.from === null) return null;
  if (person !== null && line.from !== person) return null;
  if (asked.before !== null && !(line.tsMs < asked.before)) return null;
  if (asked.after !== null && !(line.tsMs > asked.after)) return null;
  if (asked.has === "file" && line.files.length === 0) return null;
  if (asked.has === "link" && !/https?:\/\//.test(line.text)) return null;
  if (asked.has === "mention" && !line.mentionsMe) return null;
  return matchWords(line.text, words);
}

function personName(v: View, id: U32 | null): string | null {
  if (id === null) return null;
  return v.people.find((p) => p.id === id)?.name ?? v.users.find((u) => u.personId === id || u.id === id)?.name ?? "";
}

/** Runs the open search (or its next page) after the demo's delay, unless another search started. */
function run(server: DemoServer, next: boolean): void {
  const seq = server.view.search!.seq;
  const fail = server.params.has("searchfail");
  const delay = fail ? FAIL_MS : 450 + Math.floor(server.clock.random() * 301);
  server.after(delay, () => {
    const v = server.view;
    const s = v.search;
    if (!s || s.seq !== seq) return;
    if (fail) {
      server.update({ search: { ...s, loading: false, loadingMore: false, error: "searching too fast, try again in a moment" } });
      return;
    }
    const words = s.query.split(" ").filter((w) => w !== "");
    const person = personName(v, s.from);
    const below = next && s.results.length > 0 ? s.results[s.results.length - 1].line.id : Infinity;
    const channels = v.channels.filter((c) => c.kind === "text" && (s.channelId === null || c.id === s.channelId));
    const hits: SearchResultView[] = [];
    for (const c of channels) {
      for (const line of history(server, c.id)) {
        if (line.id >= below) continue;
        const highlights = found(line, s, person, words);
        if (highlights) hits.push({ channelId: c.id, person: line.person ?? null, line, highlights });
      }
    }
    hits.sort((a, b) => b.line.id - a.line.id);
    const page = hits.slice(0, PAGE_SIZE);
    server.update({
      search: { ...s, results: next ? [...s.results, ...page] : page, more: hits.length > PAGE_SIZE, loading: false, loadingMore: false, error: null },
    });
  });
}

const same = (a: SearchView, b: Asked) =>
  a.error === null && a.query === b.query && a.channelId === b.channelId && a.from === b.from && a.has === b.has && a.before === b.before && a.after === b.after;

export const searchHandlers: DemoHandlers = {
  search: (server, a) => {
    const v = server.view;
    if (v.conn.kind !== "connected") return;
    const asked: Asked = {
      query: a.query.split(/\s+/).filter((w) => w !== "").join(" "),
      channelId: a.channelId ?? null,
      from: a.from ?? null,
      has: a.has ?? null,
      before: a.before ?? null,
      after: a.after ?? null,
    };
    if (v.search && same(v.search, asked)) return;
    const seq = server.state.searchSeq + 1;
    server.state.searchSeq = seq;
    const empty = asked.query === "" && asked.from === null && asked.has === null;
    server.update({
      search: { seq, ...asked, results: [], more: false, loading: !empty, loadingMore: false, error: empty ? "type something to search for" : null },
    });
    if (!empty) run(server, false);
  },
  searchMore: (server) => {
    const s = server.view.search;
    if (!s || s.results.length === 0 || !s.more || s.loading || s.loadingMore) return;
    server.update({ search: { ...s, loadingMore: true, error: null } });
    run(server, true);
  },
  closeSearch: (server) => server.update({ search: null }),
};
