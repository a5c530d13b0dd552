// Whether an element of a scrolling area has come within a viewport's height of what the area shows.
// The rail draws a voice channel's members only from then on: two hundred people in channels far
// below the fold cost the first frame more than everything the window shows at first.
import { useLayoutEffect, useState, type RefObject } from "react";

/** The nearest ancestor of `el` that scrolls, or null for the page's viewport. */
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

/** Whether `r` lies within one height of `view` above or below it. */
const near = (r: DOMRect, view: { top: number; bottom: number }) => {
  const reach = view.bottom - view.top;
  return r.bottom >= view.top - reach && r.top <= view.bottom + reach;
};

/**
 * True once the element of `ref` is within one viewport of its scrolling area (and for good after
 * that, so that what it draws keeps its state and focus); decided before the first paint. Where the
 * page cannot observe intersections, true at once.
 */
export function useNearView(ref: RefObject<HTMLElement | null>): boolean {
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === "undefined");
  useLayoutEffect(() => {
    const el = ref.current;
    if (seen || !el) return;
    const root = scrollerOf(el);
    const box = root ? root.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    if (near(el.getBoundingClientRect(), box)) {
      setSeen(true);
      return;
    }
    const watch = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setSeen(true), { root, rootMargin: "100% 0px" });
    watch.observe(el);
    return () => watch.disconnect();
  }, [ref, seen]);
  return seen;
}
