// The demo's simulated server: an in-memory View that answers actions the way the native side would.
// Each group of actions is a handler table merged into one; later groups (chat, video, timers) add
// their own tables and state without changing this core. Every change goes through `update`, which
// rebuilds the derived fields before the new View is handed to the subscribers.
import type { Action, ActionType, Levels, View } from "../store/view";
import { initialDemoView, silentLevels } from "./initial-view";
import { newDemoState, type DemoState } from "./state";
import { derive } from "./derive";

type ActionOf<T extends ActionType> = Extract<Action, { type: T }>;

/** Handles one kind of action on the demo server. */
export type DemoHandler<T extends ActionType = ActionType> = (server: DemoServer, action: ActionOf<T>) => void;

/** A table of handlers, one per action kind. */
export type DemoHandlers = { [T in ActionType]?: DemoHandler<T> };

type Listener<T> = (value: T) => void;

/** Where the demo's time comes from: real timers in the page, fake ones in tests. */
export interface DemoClock {
  /** Milliseconds on a monotonic scale. */
  now(): number;
  /** Unix milliseconds. */
  wallNow(): number;
  setTimeout(fn: () => void, ms: number): void;
  setInterval(fn: () => void, ms: number): void;
  /** A uniform number in [0, 1). */
  random(): number;
}

/** The page's real clock. */
export const realClock: DemoClock = {
  now: () => performance.now(),
  wallNow: () => Date.now(),
  setTimeout: (fn, ms) => void globalThis.setTimeout(fn, ms),
  setInterval: (fn, ms) => void globalThis.setInterval(fn, ms),
  random: () => Math.random(),
};

export class DemoServer {
  private current: View;
  private currentLevels: Levels = silentLevels();
  private readonly stateListeners = new Set<Listener<View>>();
  private readonly levelsListeners = new Set<Listener<Levels>>();
  private readonly restoreListeners = new Set<Listener<string>>();
  private readonly handlers: DemoHandlers = {};
  /** Whether any level meter is registered (the page's last `levelsWanted`). */
  levelsWanted = true;
  /** Every action received, in order (for tests and the demo's own inspection). */
  readonly received: Action[] = [];
  /** What the simulation keeps beside the View. */
  readonly state: DemoState;
  /** The time the server was created, on the clock's scale. */
  readonly started: number;

  constructor(
    readonly params: URLSearchParams,
    handlers: DemoHandlers[] = [coreHandlers],
    readonly clock: DemoClock = realClock,
  ) {
    this.current = initialDemoView(params);
    this.state = newDemoState(params, typeof document !== "undefined" ? document.hasFocus() : true);
    this.started = clock.now();
    for (const table of handlers) Object.assign(this.handlers, table);
  }

  /** Milliseconds since the server was created. */
  elapsed(): number {
    return this.clock.now() - this.started;
  }

  /** Runs `fn` once after `ms` milliseconds (never cancelled; callers check that it still applies). */
  after(ms: number, fn: () => void): void {
    this.clock.setTimeout(fn, ms);
  }

  /** Runs `fn` every `ms` milliseconds for the server's lifetime. */
  every(ms: number, fn: () => void): void {
    this.clock.setInterval(fn, ms);
  }

  /** The current View. */
  get view(): View {
    return this.current;
  }

  /** The current Levels. */
  get levels(): Levels {
    return this.currentLevels;
  }

  /** Replaces the View with a changed copy and hands it to every state subscriber. */
  update(change: Partial<View> | ((view: View) => Partial<View>) = {}): void {
    const patch = typeof change === "function" ? change(this.current) : change;
    this.current = derive({ ...this.current, ...patch }, this.current, this.state, this.clock.wallNow());
    for (const l of [...this.stateListeners]) l(this.current);
  }

  /** Publishes new levels to every levels subscriber. */
  publishLevels(levels: Levels): void {
    this.currentLevels = levels;
    for (const l of [...this.levelsListeners]) l(levels);
  }

  /** Hands a restored composer text to every subscriber. */
  restoreChat(text: string): void {
    for (const l of [...this.restoreListeners]) l(text);
  }

  /** Subscribes to the View: called at once with the current View, then after every change. */
  onState(cb: Listener<View>): () => void {
    this.stateListeners.add(cb);
    cb(this.current);
    return () => this.stateListeners.delete(cb);
  }

  onLevels(cb: Listener<Levels>): () => void {
    this.levelsListeners.add(cb);
    return () => this.levelsListeners.delete(cb);
  }

  onChatRestore(cb: Listener<string>): () => void {
    this.restoreListeners.add(cb);
    return () => this.restoreListeners.delete(cb);
  }

  /** Acts on one action; kinds without a handler are recorded and change nothing. */
  dispatch(action: Action): void {
    this.received.push(action);
    const handler = this.handlers[action.type] as DemoHandler | undefined;
    handler?.(this, action);
  }
}

const pttActive = (key: string | null, transmit: View["transmit"]) => key !== null && transmit === "pushToTalk";

/** The settings flags and the few other actions the base server answers itself. */
export const coreHandlers: DemoHandlers = {
  levelsWanted: (server, a) => {
    server.levelsWanted = a.wanted;
  },
  setTransmit: (server, a) => server.update((v) => ({ transmit: a.mode, pttKeyActive: pttActive(v.pttKey, a.mode) })),
  setPttKey: (server, a) => server.update((v) => ({ pttKey: a.key, pttKeyActive: pttActive(a.key, v.transmit), pttKeyError: null })),
  pttDown: (server) => server.update({ pttHeld: true }),
  pttUp: (server) => server.update({ pttHeld: false }),
  setVadThreshold: (server, a) =>
    server.update((v) => ({ vadThresholdDb: Math.min(v.vadMaxDb, Math.max(v.vadMinDb, a.db)) })),
  setSounds: (server, a) => server.update({ sounds: a.on }),
  setSoundVolume: (server, a) => {
    server.update({ soundVolume: a.volume });
    if (a.commit) console.info(`[mock] sound sample at ${Math.round(a.volume * 100)}%`);
  },
  setDesktopNotifications: (server, a) => server.update((v) => ({ notifications: { ...v.notifications, desktop: a.on } })),
  setNotificationText: (server, a) => server.update((v) => ({ notifications: { ...v.notifications, showText: a.on } })),
  setDockBadge: (server, a) => server.update((v) => ({ notifications: { ...v.notifications, dockBadge: a.on } })),
  setMenuBar: (server, a) => server.update({ menuBar: a.on }),
  setMiniWindow: (server, a) => server.update({ miniWindow: a.on }),
  setNativeVideo: (server, a) => server.update({ nativeVideo: a.on }),
  setAvatar: (server, a) =>
    server.update((v) => ({
      avatar: a.avatar,
      users: v.users.map((u) => (u.isMe ? { ...u, avatar: a.avatar } : u)),
      people: v.people.map((p) => (p.id === v.mePerson ? { ...p, avatar: a.avatar } : p)),
    })),
  dismissInvite: (server) => server.update({ invite: null }),
};
