import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { DRAFT_MAX_AGE_MS, DraftStore, readDrafts, writeDrafts } from "./drafts";

const NOW = Date.UTC(2026, 2, 10, 12);
const tok = [{ label: "@Ayşe", wire: "<@7>" }];
const d = (text: string, at: number, tokens: unknown = []) => ({ text, at, tokens });

describe("reading stored drafts", () => {
  test("anything unreadable gives no drafts; bad entries and tokens are left out", () => {
    for (const raw of [null, "", "{", "[]", "[{}]", "null", "3", '"x"']) expect(readDrafts(raw, NOW).size, String(raw)).toBe(0);
    const raw = JSON.stringify({
      "s#1": d("kept", NOW - 5, [...tok, { label: 1, wire: "<@2>" }, "x", null, { label: "@B", wire: "<@8>", extra: true }]),
      "s#2": { text: "no tokens", at: NOW },
      "s#3": { text: 5, at: NOW, tokens: [] },
      "s#4": { text: "string time", at: "1", tokens: [] },
      "s#5": [d("array", NOW)],
      "s#6": d("   ", NOW),
      "s#7": d("x".repeat(4097), NOW),
      "s#8": d("x".repeat(4096), NOW),
    });
    const drafts = readDrafts(raw, NOW);
    expect([...drafts.keys()].sort()).toEqual(["s#1", "s#8"]);
    expect(drafts.get("s#1")).toEqual({ text: "kept", at: NOW - 5, tokens: [...tok, { label: "@B", wire: "<@8>" }] });
  });

  test("30 days old is gone; the 50 newest stay, newest first", () => {
    const stored: Record<string, unknown> = { old: d("old", NOW - DRAFT_MAX_AGE_MS), young: d("young", NOW - DRAFT_MAX_AGE_MS + 1) };
    for (let k = 0; k < 50; k++) stored[`n${k}`] = d(`n${k}`, NOW - 1000 + k);
    const keys = [...readDrafts(JSON.stringify(stored), NOW).keys()];
    expect(keys).toHaveLength(50);
    expect(keys[0]).toBe("n49");
    expect(keys).not.toContain("old");
    expect(keys).not.toContain("young");
    expect(readDrafts(writeDrafts(readDrafts(JSON.stringify(stored), NOW)), NOW)).toEqual(readDrafts(JSON.stringify(stored), NOW));
  });
});

describe("the store", () => {
  let written: string[];
  let raw: string | null;
  let failRead: boolean;
  let failWrite: boolean;
  const make = () =>
    new DraftStore({
      read: () => {
        if (failRead) throw new Error("SecurityError");
        return raw;
      },
      write: (t) => {
        if (failWrite) throw new Error("QuotaExceededError");
        written.push(t);
      },
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    written = [];
    raw = JSON.stringify({ "s#1": d("hello", NOW - 10_000) });
    failRead = false;
    failWrite = false;
  });
  afterEach(() => vi.useRealTimers());

  test("changes are written 400 ms after the last one, or at once at page hide", () => {
    const store = make();
    const seen = vi.fn();
    store.subscribe(seen);
    store.update("s#2", "a", []);
    vi.advanceTimersByTime(300);
    store.update("s#2", "ab", tok);
    vi.advanceTimersByTime(399);
    expect(written).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(JSON.parse(written[0])).toEqual({ "s#2": d("ab", NOW + 300, tok), "s#1": d("hello", NOW - 10_000) });
    store.update("s#1", " ", []);
    store.flush();
    expect(JSON.parse(written[1])).toEqual({ "s#2": d("ab", NOW + 300, tok) });
    vi.advanceTimersByTime(1000);
    expect([written.length, seen.mock.calls.length, store.has("s#1")]).toEqual([2, 3, false]);
  });

  test("the same text keeps its time and writes nothing; a blank box without a draft changes nothing", () => {
    const store = make();
    vi.advanceTimersByTime(5000);
    store.update("s#1", "hello", tok);
    store.update("s#9", "  ", []);
    vi.advanceTimersByTime(1000);
    expect([written, store.get("s#1")?.at]).toEqual([[], NOW - 10_000]);
  });

  test("the tokens are a copy, and failing storage leaves drafts in memory only", () => {
    failRead = true;
    failWrite = true;
    const store = make();
    expect(store.has("s#1")).toBe(false);
    const tokens = [{ ...tok[0] }];
    store.update("s#1", "x", tokens);
    tokens[0].label = "changed";
    vi.advanceTimersByTime(400);
    expect([store.get("s#1")?.tokens, written]).toEqual([tok, []]);
  });
});
