// Where a native camera tile lies, as the `Place` the shell positions its layer by: the box inside
// the element's borders, the clip of its tile frame's inset clip path, the corner radius and the
// frame's stacking level, rounded to two decimals.
import type { Place, Rect } from "../store/view";

const round2 = (n: number) => Math.round(n * 100) / 100;
const roundRect = (r: Rect): Rect => ({ x: round2(r.x), y: round2(r.y), w: round2(r.w), h: round2(r.h) });
const px = (text: string) => {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : 0;
};

/** The four pixel lengths of an inline `inset(T R B L)` clip path, or null for any other form. */
export function insetOf(clipPath: string): { top: number; right: number; bottom: number; left: number } | null {
  const m = /^\s*inset\(\s*(-?[\d.]+)px\s+(-?[\d.]+)px\s+(-?[\d.]+)px\s+(-?[\d.]+)px\s*\)\s*$/.exec(clipPath);
  if (!m) return null;
  const [top, right, bottom, left] = m.slice(1, 5).map(Number);
  return { top, right, bottom, left };
}

/** The overlap of two boxes; width and height never below 0. */
export function intersect(a: Rect, b: Rect): Rect {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  return { x, y, w: Math.max(0, Math.min(a.x + a.w, b.x + b.w) - x), h: Math.max(0, Math.min(a.y + a.h, b.y + b.h) - y) };
}

/** Measures `el` as user `user`'s native tile, with its fit and mirroring. */
export function measurePlace(el: HTMLElement, user: number, fit: Place["fit"], mirror: boolean): Place {
  const style = getComputedStyle(el);
  const outer = el.getBoundingClientRect();
  const bl = px(style.borderLeftWidth);
  const bt = px(style.borderTopWidth);
  const box = { x: outer.left + bl, y: outer.top + bt, w: outer.width - 2 * bl, h: outer.height - 2 * bt };
  if (box.w <= 0 || box.h <= 0) {
    const zero = { x: 0, y: 0, w: 0, h: 0 };
    return { user, rect: zero, clip: zero, radius: 0, fit, mirror, z: 0 };
  }
  const frame = el.closest<HTMLElement>("[data-tile]");
  const corner = frame && el.parentElement === frame ? frame : el;
  const cornerStyle = corner === el ? style : getComputedStyle(corner);
  const radius = Math.max(0, px(cornerStyle.borderTopLeftRadius) - px(cornerStyle.borderLeftWidth));

  let clip: Rect = box;
  const inset = frame ? insetOf(frame.style.clipPath) : null;
  if (frame && inset) {
    const f = frame.getBoundingClientRect();
    const inner = { x: f.left + inset.left, y: f.top + inset.top, w: Math.max(0, f.width - inset.left - inset.right), h: Math.max(0, f.height - inset.top - inset.bottom) };
    clip = intersect(box, inner);
  }
  const zText = frame ? getComputedStyle(frame).zIndex : "";
  const z = Number(zText);
  return { user, rect: roundRect(box), clip: roundRect(clip), radius: round2(radius), fit, mirror, z: zText !== "" && Number.isFinite(z) ? z : 0 };
}
