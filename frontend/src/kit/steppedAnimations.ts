// Slow endless movements (the connect screen's drifting circles) move a fraction of a pixel in each of
// the screen's frames, yet where the engine paints without a GPU every frame repaints all they cover:
// most of the window, most of a core for as long as the screen is up. Held still and moved on a few
// times a second, they follow the same path and timing at a small part of the cost.
import { useEffect, type RefObject } from "react";

/** How often the stepped animations move on, a second. */
export const STEPS_PER_SECOND = 12;

/**
 * Pauses the CSS animations of `elements` and moves each on to where it would be every 1/`perSecond`
 * s, by the page's clock; skips the step while the window is hidden. Returns what lets them run freely
 * again from where they are. Elements without running animations (reduced motion) are left alone.
 */
export function stepAnimations(elements: readonly Element[], perSecond: number): () => void {
  const animations = elements.flatMap((el) => (typeof el.getAnimations === "function" ? el.getAnimations() : []));
  const running = animations.filter((a) => a.playState === "running");
  if (running.length === 0) return () => {};
  const start = performance.now();
  const from = running.map((a) => Number(a.currentTime ?? 0));
  for (const a of running) a.pause();
  const timer = window.setInterval(() => {
    if (document.hidden) return;
    const t = performance.now() - start;
    running.forEach((a, i) => {
      a.currentTime = from[i] + t;
    });
  }, 1000 / perSecond);
  return () => {
    clearInterval(timer);
    for (const a of running) a.play();
  };
}

/** `stepAnimations` over the elements of `refs` while the component is shown and `on` holds. */
export function useSteppedAnimations(refs: readonly RefObject<Element | null>[], on: boolean): void {
  useEffect(() => {
    if (!on) return undefined;
    const elements = refs.map((r) => r.current).filter((el): el is Element => el !== null);
    return stepAnimations(elements, STEPS_PER_SECOND);
    // The refs are the component's own and stay the same objects.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [on]);
}
