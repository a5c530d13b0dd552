// What the search box and the results panel decide without drawing: the people and channels the
// search line can name, whether a change of the text searches by itself, the search action with its
// scope, and the results panel's count line and headings.
import type { Action, SearchView, U32, View } from "../store/view";
import { dayLabel, sameDay } from "../store/display";
import { runnable, type SearchChannel, type SearchFilter, type SearchPerson } from "./query";

/** The people "from" can name: the View's people, or the users when there are none. */
export function searchPeople(view: Pick<View, "people" | "users">): SearchPerson[] {
  if (view.people.length > 0) return view.people.map((p) => ({ id: p.id, name: p.name }));
  return view.users.map((u) => ({ id: u.id, name: u.name }));
}

/** The channels "in" can name: the text channels. */
export function searchChannels(view: Pick<View, "channels">): SearchChannel[] {
  return view.channels.filter((c) => c.kind === "text").map((c) => ({ id: c.id, name: c.name }));
}

/** Whether a change of the text searches by itself: runnable, with 2 characters of words or a person or kind. */
export function searchesByItself(filter: SearchFilter): boolean {
  if (!runnable(filter)) return false;
  return [...filter.query.replace(/\s/g, "")].length >= 2 || filter.from !== undefined || filter.has !== undefined;
}

/** The search action of a runnable filter: its own channel, else none for all channels, else the open one. */
export function searchAction(filter: SearchFilter, allChannels: boolean, openText: U32 | null): Extract<Action, { type: "search" }> {
  return {
    type: "search",
    query: filter.query,
    channelId: filter.channelId ?? (allChannels ? null : openText),
    from: filter.from ?? null,
    has: filter.has ?? null,
    before: filter.before ?? null,
    after: filter.after ?? null,
  };
}

/** The panel's count line. */
export function countLine(search: Pick<SearchView, "loading" | "error" | "results" | "more">): string {
  if (search.loading) return "Searching…";
  if (search.error !== null && search.results.length === 0) return "Search failed";
  const n = search.results.length;
  return `${n}${search.more ? "+" : ""} ${n === 1 && !search.more ? "result" : "results"}`;
}

/** For each result, the heading before it ("#name · day") or null when it shares the previous one's. */
export function resultHeadings(results: SearchView["results"], channelName: (id: U32) => string, now: number): (string | null)[] {
  return results.map((r, k) => {
    const prev = results[k - 1];
    if (prev && prev.channelId === r.channelId && sameDay(prev.line.tsMs, r.line.tsMs)) return null;
    return `#${channelName(r.channelId)} · ${dayLabel(r.line.tsMs, now)}`;
  });
}
