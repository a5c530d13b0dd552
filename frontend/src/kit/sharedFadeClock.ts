// Short fades (who is speaking: a tile's tint and border, an avatar's border and colour) where the engine
// paints without a GPU. Each frame of a fade repaints what it covers, and in a lively call the fades of
// one change of speaker overlap the next: each on its own frames, together they keep the window
// repainting at the screen's rate. Held still and moved on together by one clock a few times a second,
// they follow the same curve over the same time, and every fade under way shares each repaint. A change
// that starts fades while the clock runs (a change of who speaks) waits for its next tick, so that its
// own picture is that tick's and not one more between two ticks; its fades start on the clock from
// when the change came, as far on as they would have been. A fade whose rest no pixel can show ends
// there (fadeRemainder.ts), so that its last steps cost no repaints.
import { HALF_LEVEL, levelsLeft } from "./fadeRemainder";
import { STEPS_PER_SECOND } from "./steppedAnimations";

/** The attribute that marks an element whose CSS transitions the shared clock steps. */
export const STEPPED_FADE_ATTRIBUTE = "data-stepped-fade";

/** The props that mark an element's transitions as stepped by the shared clock where it runs. */
export const steppedFade = { [STEPPED_FADE_ATTRIBUTE]: "" } as const;

/**
 * One clock for every fade: `add` holds an animation still, and each tick moves all on together.
 * `started` lists the fades running now that the clock should take (the page's marked transitions), read
 * once a paced change has been drawn; `ended` says of a fade just moved on whether what is left of it
 * shows no more, and such a fade is finished at once.
 */
export class SharedFadeClock {
  private readonly fades = new Map<Animation, number>();
  private readonly changes: (() => void)[] = [];
  private changedSince = 0;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly perSecond: number,
    private readonly started: () => readonly Animation[] = () => [],
    private readonly ended: (animation: Animation) => boolean = () => false,
  ) {}

  /** How many fades it is moving on. */
  get size(): number {
    return this.fades.size;
  }

  /** Pauses `animation` where it is and moves it on by the page's clock at each tick until it ends. */
  add(animation: Animation): void {
    this.take(animation, performance.now() - Number(animation.currentTime ?? 0));
  }

  /**
   * Runs `change`, which starts fades, at the next tick while the clock runs and at once otherwise;
   * changes waiting together run in the order given. The fades running once they have been drawn go
   * on the clock as begun when the first of them was asked for.
   */
  pace(change: () => void): void {
    if (this.changes.length === 0) this.changedSince = performance.now();
    this.changes.push(change);
    if (this.timer === null) this.runChanges();
  }

  /** Holds `animation` still as begun at `origin` (page time), where it would be now, until it ends. */
  private take(animation: Animation, origin: number): void {
    if (this.fades.has(animation) || animation.playState !== "running") return;
    const end = Number(animation.effect?.getComputedTiming().endTime ?? 0);
    // A fade over within a step (reduced motion's, of a thousandth of a millisecond) is left to the
    // engine: held, it would wait for the next tick to show its end.
    if (end <= 1000 / this.perSecond) return;
    this.fades.set(animation, origin);
    animation.pause();
    const at = performance.now() - origin;
    if (at > Number(animation.currentTime ?? 0) && at < end) animation.currentTime = at;
    this.timer ??= setInterval(() => this.tick(), 1000 / this.perSecond);
  }

  private runChanges(): void {
    if (this.changes.length === 0) return;
    const since = this.changedSince;
    for (const change of this.changes.splice(0)) change();
    // The page draws what the changes set in a microtask of this task (React's commit of updates from
    // outside its events), before the engine's next frame: the fades exist after it.
    queueMicrotask(() => {
      for (const a of this.started()) this.take(a, since);
    });
  }

  private tick(): void {
    this.runChanges();
    if (document.hidden) return;
    const now = performance.now();
    for (const [a, origin] of this.fades) {
      // Replaced by a later transition of the same property, or removed with its element.
      if (a.playState === "idle" || a.playState === "finished") {
        this.fades.delete(a);
        continue;
      }
      const end = Number(a.effect?.getComputedTiming().endTime ?? 0);
      if (now - origin >= end) {
        this.fades.delete(a);
        a.finish();
      } else {
        a.currentTime = now - origin;
      }
    }
    // All moved on before any is asked about, so that the engine works out the styles once a tick.
    const ended = [...this.fades.keys()].filter((a) => this.ended(a));
    for (const a of ended) {
      this.fades.delete(a);
      a.finish();
    }
    if (this.fades.size === 0 && this.changes.length === 0 && this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }
}

/**
 * From now on, every CSS transition that starts on an element marked `STEPPED_FADE_ATTRIBUTE` in `doc`
 * moves on `perSecond` times a second, all of them at once, and the changes handed to
 * paceFadingChange wait for its ticks while it runs. Returns what stops it (the fades under way finish
 * on the clock).
 */
export function stepMarkedFades(doc: Document, perSecond: number = STEPS_PER_SECOND): () => void {
  const started = () => (typeof doc.getAnimations === "function" ? doc.getAnimations().filter(isMarkedFade) : []);
  const clock = new SharedFadeClock(perSecond, started, showsNoMore);
  const onRun = (e: TransitionEvent) => {
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute(STEPPED_FADE_ATTRIBUTE)) return;
    for (const a of el.getAnimations()) {
      if ((a as Animation & { transitionProperty?: string }).transitionProperty === e.propertyName) clock.add(a);
    }
  };
  doc.addEventListener("transitionrun", onRun);
  pageClock = clock;
  return () => {
    doc.removeEventListener("transitionrun", onRun);
    if (pageClock === clock) pageClock = null;
  };
}

/** The clock of `stepMarkedFades` while it steps the page's fades. */
let pageClock: SharedFadeClock | null = null;

function fadeTarget(a: Animation): Element | null {
  const target = (a.effect as KeyframeEffect | null)?.target;
  return target instanceof Element ? target : null;
}

/**
 * Whether what is left of CSS transition `a`, paused where the clock put it, moves no pixel: its
 * property's computed value on its element against its last keyframe's.
 */
function showsNoMore(a: Animation): boolean {
  const property = (a as Animation & { transitionProperty?: string }).transitionProperty;
  const target = fadeTarget(a);
  const effect = a.effect as KeyframeEffect | null;
  if (!property || !target || typeof effect?.getKeyframes !== "function") return false;
  const last = effect.getKeyframes().at(-1);
  const end = last?.[property.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase())];
  if (typeof end !== "string" && typeof end !== "number") return false;
  const left = levelsLeft(getComputedStyle(target).getPropertyValue(property), String(end));
  return left !== null && left < HALF_LEVEL;
}

/** A running CSS transition of a marked element. */
function isMarkedFade(a: Animation): boolean {
  return a.playState === "running" && "transitionProperty" in a && fadeTarget(a)?.hasAttribute(STEPPED_FADE_ATTRIBUTE) === true;
}

/**
 * Runs `change`, a change that starts marked fades, paced by the page's fade clock where
 * `stepMarkedFades` runs one (see SharedFadeClock.pace), and at once elsewhere.
 */
export function paceFadingChange(change: () => void): void {
  if (pageClock) pageClock.pace(change);
  else change();
}
