import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeClock } from "../test/demo-clock";
import type { DemoServer } from "./server";
import { startDemoServer } from "./start";
import { GENEL } from "./dataset";
import { matchWords } from "./search";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-10T12:00:00Z"));
});
afterEach(() => vi.useRealTimers());

function connected(query = ""): DemoServer {
  const s = startDemoServer(new URLSearchParams(query), fakeClock(3));
  s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
  vi.advanceTimersByTime(1100);
  s.dispatch({ type: "openText", channelId: GENEL });
  vi.advanceTimersByTime(700);
  return s;
}

const bytes = (s: string) => new TextEncoder().encode(s).length;

describe("demo search matching", () => {
  test.each<[string, string[], [number, number][] | null]>([
    ["Şeker gibi bir gün", ["seker"], [[0, bytes("Şeker")]]],
    ["akşam oyun var mı?", ["AKSAM", "mi"], [[0, bytes("akşam")], [bytes("akşam oyun var "), bytes("akşam oyun var mı")]]],
    ["IŞIK", ["isik"], [[0, bytes("IŞIK")]]],
    ["aaaa", ["aa"], [[0, 4]]],
    ["deploy tonight", ["deploy", "ploy t"], [[0, 8]]],
    ["deploy tonight", ["deploy", "backup"], null],
  ])("%s for %j", (text, words, want) => {
    expect(matchWords(text, words)).toEqual(want);
  });
});

describe("demo search", () => {
  test("opens loading, answers newest first in pages of 25 with more; an equal search is ignored", () => {
    const s = connected();
    s.dispatch({ type: "search", query: "  message  ", channelId: null });
    const first = s.view.search!;
    expect([first.seq, first.query, first.loading, first.results]).toEqual([1, "message", true, []]);
    s.dispatch({ type: "search", query: "message", channelId: null });
    expect(s.view.search!.seq).toBe(1);
    vi.advanceTimersByTime(750);
    const v = s.view.search!;
    expect([v.loading, v.results.length, v.more]).toEqual([false, 25, true]);
    const ids = v.results.map((r) => r.line.id);
    expect(ids).toEqual([...ids].sort((a, b) => b - a));
    const r = v.results[0];
    const text = r.line.text;
    const [from, to] = r.highlights[0];
    expect(new TextDecoder().decode(new TextEncoder().encode(text).slice(from, to)).toLowerCase()).toBe("message");

    s.dispatch({ type: "searchMore" });
    expect(s.view.search!.loadingMore).toBe(true);
    vi.advanceTimersByTime(750);
    const more = s.view.search!.results;
    expect(more.length).toBeGreaterThan(25);
    expect(more[25].line.id).toBeLessThan(more[24].line.id);
  });

  test("filters: channel, person, has; no words, person or kind is an error at once; searchfail fails", () => {
    const s = connected();
    s.dispatch({ type: "search", query: "", channelId: GENEL, has: "file" });
    vi.advanceTimersByTime(750);
    expect(s.view.search!.results.map((r) => r.line.files.map((f) => f.name))).toEqual([["sunset.png", "trip plan.pdf"]]);
    s.dispatch({ type: "search", query: "", channelId: GENEL, has: "mention" });
    vi.advanceTimersByTime(750);
    expect(s.view.search!.results.every((r) => r.line.mentionsMe)).toBe(true);
    s.dispatch({ type: "search", query: "", channelId: GENEL, from: 104 });
    vi.advanceTimersByTime(750);
    expect(new Set(s.view.search!.results.map((r) => r.line.from))).toEqual(new Set(["Orsvik"]));
    s.dispatch({ type: "search", query: " " });
    expect(s.view.search).toMatchObject({ error: "type something to search for", loading: false });
    s.dispatch({ type: "closeSearch" });
    expect(s.view.search).toBeNull();

    const failing = connected("searchfail");
    failing.dispatch({ type: "search", query: "deploy" });
    vi.advanceTimersByTime(300);
    expect(failing.view.search).toMatchObject({ loading: false, error: "searching too fast, try again in a moment" });
  });

  test("a search started meanwhile wins; before and after are exclusive", () => {
    const s = connected();
    s.dispatch({ type: "search", query: "deploy" });
    s.dispatch({ type: "search", query: "backup" });
    vi.advanceTimersByTime(750);
    expect(s.view.search!.results.every((r) => /backup/i.test(r.line.text))).toBe(true);
    const t = s.view.search!.results[0].line.tsMs;
    s.dispatch({ type: "search", query: "backup", before: t });
    vi.advanceTimersByTime(750);
    expect(s.view.search!.results.every((r) => r.line.tsMs < t)).toBe(true);
    s.dispatch({ type: "search", query: "backup", after: t });
    vi.advanceTimersByTime(750);
    expect(s.view.search!.results.every((r) => r.line.tsMs > t)).toBe(true);
  });
});
