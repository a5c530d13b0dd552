// What the demo server keeps beside the View: the scenario chosen by the page's address, per-channel
// counts and levels, focus, typing, the speaking simulators and the connection's generation.
import type { NotifyLevel, U32 } from "../store/view";
import type { Speaker } from "./speaking";

/** The scenario read from the page's address at start. */
export interface DemoScenario {
  fresh: boolean;
  nomic: boolean;
  nophotos: boolean;
  /** The number of people in the Lobby with `people` (the user included), or null. */
  people: number | null;
  hopper: boolean;
  /** Member names with their camera on, or "all". */
  cams: "all" | string[];
  campaused: boolean;
  sharer: string;
  update: boolean;
  serverName: string;
}

export interface TypingEntry {
  person: U32;
  channel: U32;
  /** Unix milliseconds. */
  until: number;
}

export interface DemoState {
  scenario: DemoScenario;
  /** Raised on every connect, drop and disconnect; a timer of an older generation does nothing. */
  generation: number;
  /** The last invite's sequence number. */
  inviteSeq: number;
  /** The server's name once connected (changed by the `rename` scenario). */
  serverName: string;
  unread: Map<U32, number>;
  mentions: Map<U32, number>;
  notify: Map<U32, NotifyLevel>;
  markedUnread: Set<U32>;
  focused: boolean;
  atBottom: boolean;
  typing: TypingEntry[];
  /** The mute state from before deafening. */
  mutedBeforeDeafen: boolean;
  speakers: Map<U32, Speaker>;
  /** The user's own microphone simulator. */
  own: Speaker | null;
  /** When a running microphone test ends (ms since start). */
  micTestEnds: number | null;
  /** The number of the last search opened. */
  searchSeq: number;
}

/** The default names with cameras on, and the default screen sharer. */
const DEFAULT_CAMS = ["Quenra", "Orsvik"];
const DEFAULT_SHARER = "Halvo";
export const DEFAULT_SERVER_NAME = "Homelab";

/** Reads the scenario from the page's query parameters. */
export function readScenario(params: URLSearchParams): DemoScenario {
  const n = Number(params.get("people"));
  const cams = params.get("cams");
  return {
    fresh: params.has("fresh"),
    nomic: params.has("nomic"),
    nophotos: params.has("nophotos"),
    people: params.has("people") && Number.isInteger(n) && n >= 1 ? n : null,
    hopper: params.has("hopper"),
    cams: cams === null ? DEFAULT_CAMS : cams === "all" ? "all" : cams.split(",").map((c) => c.trim()).filter(Boolean),
    campaused: params.has("campaused"),
    sharer: params.get("sharer") || DEFAULT_SHARER,
    update: params.has("update"),
    serverName: params.get("servername") || DEFAULT_SERVER_NAME,
  };
}

export function newDemoState(params: URLSearchParams, focused: boolean): DemoState {
  const scenario = readScenario(params);
  return {
    scenario,
    generation: 0,
    inviteSeq: 0,
    serverName: scenario.serverName,
    unread: new Map([[10, 4]]),
    mentions: new Map([[10, 1]]),
    notify: new Map(),
    markedUnread: new Set(),
    focused,
    atBottom: true,
    typing: [],
    mutedBeforeDeafen: false,
    speakers: new Map(),
    own: null,
    micTestEnds: null,
    searchSeq: 0,
  };
}
