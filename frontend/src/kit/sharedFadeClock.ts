// Short fades (who is speaking: a tile's tint and border, an avatar's border and colour) where the engine
// paints without a GPU. Each frame of a fade repaints what it covers, and in a lively call the fades of
// one change of speaker overlap the next: each on its own frames, together they keep the window
// repainting at the screen's rate. Held still and moved on together by one clock a few times a second,
// they follow the same curve over the same time, and every fade under way shares each repaint.
import { STEPS_PER_SECOND } from "./steppedAnimations";

/** The attribute that marks an element whose CSS transitions the shared clock steps. */
export const STEPPED_FADE_ATTRIBUTE = "data-stepped-fade";

/** The props that mark an element's transitions as stepped by the shared clock where it runs. */
export const steppedFade = { [STEPPED_FADE_ATTRIBUTE]: "" } as const;

/** One clock for every fade: `add` holds an animation still, and each tick moves all on together. */
export class SharedFadeClock {
  private readonly fades = new Map<Animation, number>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly perSecond: number) {}

  /** How many fades it is moving on. */
  get size(): number {
    return this.fades.size;
  }

  /** Pauses `animation` where it is and moves it on by the page's clock at each tick until it ends. */
  add(animation: Animation): void {
    if (this.fades.has(animation) || animation.playState !== "running") return;
    this.fades.set(animation, performance.now() - Number(animation.currentTime ?? 0));
    animation.pause();
    this.timer ??= setInterval(() => this.tick(), 1000 / this.perSecond);
  }

  private tick(): void {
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
    if (this.fades.size === 0 && this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }
}

/**
 * From now on, every CSS transition that starts on an element marked `STEPPED_FADE_ATTRIBUTE` in `doc`
 * moves on `perSecond` times a second, all of them at once. Returns what stops it (the fades under
 * way finish on the clock).
 */
export function stepMarkedFades(doc: Document, perSecond: number = STEPS_PER_SECOND): () => void {
  const clock = new SharedFadeClock(perSecond);
  const onRun = (e: TransitionEvent) => {
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute(STEPPED_FADE_ATTRIBUTE)) return;
    for (const a of el.getAnimations()) {
      if ((a as Animation & { transitionProperty?: string }).transitionProperty === e.propertyName) clock.add(a);
    }
  };
  doc.addEventListener("transitionrun", onRun);
  return () => doc.removeEventListener("transitionrun", onRun);
}
