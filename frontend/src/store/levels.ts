// The newest audio levels and the one ticker that draws level meters outside React's render: meter
// callbacks read `currentLevels` and write styles directly, so a levels delivery never redraws
// components. The ticker also tells the native side whether any meter wants levels.
import type { Action, Levels } from "./view";

/** The newest Levels; −100 dB and silence before the first delivery. */
export let currentLevels: Levels = { preDb: -100, postDb: -100, postFrameDb: -100, transmitting: false, speakers: [] };

/** Replaces the newest levels (called by the levels subscription). */
export function setCurrentLevels(levels: Levels): void {
  currentLevels = levels;
}

/** A level in dB on the meters' 0..1 scale: the floor (−60 dB by default) and below is 0, 0 dB is 1. */
export function dbToLevel(db: number, floor = -60): number {
  return Math.min(1, Math.max(0, (db - floor) / -floor));
}

/** The meter level of a user id, or of "me" (0.35 of the frame level while not transmitting). */
export function levelOf(who: number | "me", levels: Levels = currentLevels): number {
  if (who === "me") {
    const level = dbToLevel(levels.postFrameDb);
    return levels.transmitting ? level : 0.35 * level;
  }
  const entry = levels.speakers.find(([id]) => id === who);
  return entry ? dbToLevel(entry[1]) : 0;
}

/** A smoothed value: fast rise, slow fall; `moving` while it has not reached the target. */
export interface Smoother {
  (target: number, dt: number): number;
  readonly moving: boolean;
}

/** Makes a smoother whose shown value starts at 0. */
export function makeSmoother(): Smoother {
  let shown = 0;
  let moving = false;
  const step = (target: number, dt: number): number => {
    const k = target > shown ? 30 : 6;
    shown += (1 - Math.exp(-k * dt)) * (target - shown);
    if (Math.abs(target - shown) < 0.002) shown = target;
    moving = shown !== target;
    return shown;
  };
  Object.defineProperty(step, "moving", { get: () => moving });
  return step as Smoother;
}

/** A per-frame callback: receives the seconds since the last pass, returns whether it still moves. */
export type TickCallback = (dt: number) => boolean;

/** What the ticker needs from the page: animation frames, a timer and dispatch. */
export interface TickerHost {
  requestFrame(cb: (time: number) => void): void;
  /** Calls `cb` once, `ms` milliseconds from now. */
  wait(cb: () => void, ms: number): void;
  now(): number;
  dispatch(action: Action): void;
}

/** At most about 32 passes a second. */
export const MIN_PASS_MS = 94 / 3;
/** The longest step a callback is given, after a long pause. */
export const MAX_STEP_S = 0.1;
/**
 * How long before the next pass is due its frame is asked for. Between passes the ticker waits on a
 * timer rather than on frames (a frame costs the page a rendering update even when nothing is drawn);
 * at 60 frames a second a request this early still lands after the frame that follows the last pass.
 */
export const FRAME_LEAD_MS = 8;

/**
 * Which frames a callback runs in. Each picture the page sends covers one rectangle around everything
 * that changed in it, so two meters far apart make it repaint all between them; and each picture, and
 * each frame even with nothing drawn, costs the page and the window a fixed price. So "apart"
 * callbacks run in the frame after the pass (at the pass's rate) while both lanes draw, and in the
 * pass's own frame while either rests.
 */
export type Lane = "pass" | "apart";

export class LevelTicker {
  private readonly lanes: Record<Lane, Set<TickCallback>> = { pass: new Set(), apart: new Set() };
  private lastPass = 0;
  private lastApart = 0;
  private apartDue = false;
  /** Whether an "apart" callback moved when the lane last ran. */
  private apartMoving = false;
  private passMoving = false;
  private requested = false;
  private lastWanted: boolean | null = null;

  constructor(private readonly host: TickerHost) {}

  /** Registers a callback in `lane`; returns the function that removes it. */
  register(cb: TickCallback, lane: Lane = "pass"): () => void {
    const set = this.lanes[lane];
    set.add(cb);
    this.computeWanted();
    return () => {
      if (set.delete(cb)) this.computeWanted();
    };
  }

  /** Starts the ticker when it is idle and has callbacks. */
  start(): void {
    if (this.requested || this.count() === 0) return;
    this.lastPass = this.lastApart = this.host.now();
    this.requested = true;
    this.host.requestFrame(this.frame);
  }

  /** Sends `levelsWanted` when whether any callback is registered differs from what was last sent. */
  computeWanted(): void {
    const wanted = this.count() > 0;
    if (wanted === this.lastWanted) return;
    this.lastWanted = wanted;
    this.host.dispatch({ type: "levelsWanted", wanted });
  }

  private count(): number {
    return this.lanes.pass.size + this.lanes.apart.size;
  }

  private readonly frame = (time: number): void => {
    const apartRan = this.apartDue;
    if (this.apartDue) {
      this.apartDue = false;
      this.runApart(time);
    }
    if (time - this.lastPass < MIN_PASS_MS) {
      if (apartRan) this.next();
      else this.host.requestFrame(this.frame);
      return;
    }
    // Frames slower than passes run the pass in the "apart" frame too.
    const dt = Math.min((time - this.lastPass) / 1000, MAX_STEP_S);
    this.lastPass = time;
    this.passMoving = run(this.lanes.pass, dt);
    if (this.passMoving && this.apartMoving) {
      this.apartDue = true;
      this.host.requestFrame(this.frame);
      return;
    }
    if (!apartRan) this.runApart(time);
    this.next();
  };

  /** Runs the "apart" lane in the frame at `time`. */
  private runApart(time: number): void {
    const dt = Math.min((time - this.lastApart) / 1000, MAX_STEP_S);
    this.lastApart = time;
    this.apartMoving = run(this.lanes.apart, dt);
  }

  /** After a pass and its "apart" frame: waits for the next pass while anything moves, else idles. */
  private next(): void {
    if (!this.passMoving && !this.apartMoving) {
      this.requested = false;
      return;
    }
    const due = this.lastPass + MIN_PASS_MS - FRAME_LEAD_MS - this.host.now();
    this.host.wait(() => this.host.requestFrame(this.frame), Math.max(0, due));
  }
}

/** Runs every callback of `set` (a copy: callbacks may unregister); whether any still moves. */
function run(set: Set<TickCallback>, dt: number): boolean {
  let moving = false;
  for (const cb of [...set]) {
    if (cb(dt)) moving = true;
  }
  return moving;
}
