// Unsent composer text per server and channel, kept across restarts in local storage under
// "drafts.v1": read once, checked and pruned, kept in memory, and written 400 ms after the last
// change or at once when the page is hidden.
import type { MentionToken } from "../chatmodel/mentions";
import { DRAFTS_KEY } from "../store/prefs";
import { readRaw, writeRaw } from "../store/storage";

export interface Draft {
  /** The text as shown in the box (mention labels, not wire mentions). */
  text: string;
  tokens: MentionToken[];
  /** Unix ms of the last change. */
  at: number;
}

export type Drafts = Map<string, Draft>;

export const DRAFT_MAX_AGE_MS = 2_592_000_000;
export const DRAFT_MAX_COUNT = 50;
export const DRAFT_MAX_UNITS = 4096;
export const DRAFT_WRITE_DELAY_MS = 400;

/** The key of a channel's draft: the server address, "#" and the channel id. */
export function draftKey(server: string, channelId: number): string {
  return `${server}#${channelId}`;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Without blank, overlong and 30-day-old drafts, and only the 50 newest. */
export function pruneDrafts(drafts: Drafts, now: number): Drafts {
  const kept = [...drafts].filter(([, d]) => d.text.trim() !== "" && d.text.length <= DRAFT_MAX_UNITS && now - d.at < DRAFT_MAX_AGE_MS);
  kept.sort((a, b) => b[1].at - a[1].at);
  return new Map(kept.slice(0, DRAFT_MAX_COUNT));
}

/** The drafts a stored text holds, checked and pruned; anything unreadable gives none. */
export function readDrafts(raw: string | null, now: number): Drafts {
  let value: unknown;
  try {
    value = JSON.parse(raw ?? "");
  } catch {
    return new Map();
  }
  if (!isObject(value)) return new Map();
  const drafts: Drafts = new Map();
  for (const [key, d] of Object.entries(value)) {
    if (!isObject(d) || typeof d.text !== "string" || typeof d.at !== "number" || !Number.isFinite(d.at) || !Array.isArray(d.tokens)) continue;
    const tokens = d.tokens.filter((t): t is MentionToken => isObject(t) && typeof t.label === "string" && typeof t.wire === "string").map((t) => ({ label: t.label, wire: t.wire }));
    drafts.set(key, { text: d.text, tokens, at: d.at });
  }
  return pruneDrafts(drafts, now);
}

/** The stored form of a set of drafts. */
export function writeDrafts(drafts: Drafts): string {
  return JSON.stringify(Object.fromEntries(drafts));
}

export interface DraftStoreDeps {
  read(): string | null;
  write(text: string): void;
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

/** The drafts in memory, with their delayed writing and listeners for the marks that show them. */
export class DraftStore {
  private drafts: Drafts | null = null;
  private timer: unknown = null;
  private readonly listeners = new Set<() => void>();
  private version = 0;

  constructor(private readonly deps: DraftStoreDeps) {}

  private all(): Drafts {
    if (!this.drafts) {
      let raw: string | null = null;
      try {
        raw = this.deps.read();
      } catch {
        // Unreadable storage: the drafts live in memory only.
      }
      this.drafts = readDrafts(raw, this.deps.now());
    }
    return this.drafts;
  }

  /** The draft under `key`, if any. */
  get(key: string): Draft | undefined {
    return this.all().get(key);
  }

  has(key: string): boolean {
    return this.all().has(key);
  }

  /**
   * Records the box's text for `key`: blank removes the draft, the stored text again changes
   * nothing (not even its time), anything else is stored with a copy of the tokens and now.
   */
  update(key: string, text: string, tokens: readonly MentionToken[]): void {
    const drafts = this.all();
    const old = drafts.get(key);
    if (text.trim() === "") {
      if (!old) return;
      drafts.delete(key);
    } else {
      if (old?.text === text) return;
      drafts.set(key, { text, tokens: tokens.map((t) => ({ ...t })), at: this.deps.now() });
    }
    this.drafts = pruneDrafts(drafts, this.deps.now());
    this.changed();
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = this.deps.setTimer(() => this.flush(), DRAFT_WRITE_DELAY_MS);
  }

  /** Writes a pending change now (the page is being hidden). */
  flush(): void {
    if (this.timer === null) return;
    this.deps.clearTimer(this.timer);
    this.timer = null;
    this.drafts = pruneDrafts(this.all(), this.deps.now());
    try {
      this.deps.write(writeDrafts(this.drafts));
    } catch {
      // Storage full or disabled: the drafts live in memory only.
    }
  }

  /** Calls `fn` after every change; returns its removal. */
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  /** A number that changes with every change (for external-store hooks). */
  snapshot = (): number => this.version;

  private changed(): void {
    this.version++;
    for (const fn of this.listeners) fn();
  }
}

let shared: DraftStore | null = null;

/** The page's draft store over its local storage, writing at page hide. */
export function draftStore(): DraftStore {
  if (!shared) {
    const store = new DraftStore({
      read: () => readRaw(DRAFTS_KEY),
      write: (text) => writeRaw(DRAFTS_KEY, text),
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
    globalThis.addEventListener?.("pagehide", () => store.flush());
    shared = store;
  }
  return shared;
}
