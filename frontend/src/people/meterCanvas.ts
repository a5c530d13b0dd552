// Level meters drawn on canvases. Drawing on a canvas repaints only the canvas's own box, where a
// changing `transform` on an element makes WebKit lay out the element's ancestors again on every pass
// whenever it paints without compositing (no GPU): the rings, bars and the microphone's ring cost
// several times more as moving elements than as pictures.
import { roundedRectPath } from "../kit/canvasPath";
import { levelTicker } from "../store/store";

const tokens = new Map<string, string>();
let generation = 0;
let watching = false;

/**
 * The theme's value of the colour token `name` (such as "--live"), or `fallback` where it is unset.
 * Read once, and again after any attribute of the root element changes (the theme is set there); every
 * change also starts the ticker so that meters at rest draw themselves in the new colours.
 */
export function tokenColor(name: string, fallback: string): string {
  let value = tokens.get(name);
  if (value === undefined) {
    value = getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
    tokens.set(name, value);
    if (!watching && typeof MutationObserver !== "undefined") {
      watching = true;
      new MutationObserver(() => {
        tokens.clear();
        generation++;
        levelTicker.start();
      }).observe(document.documentElement, { attributes: true });
    }
  }
  return value;
}

/** The theme's live colour (the `--live` token). */
export function liveColor(): string {
  return tokenColor("--live", "#2bd466");
}

/** Raised whenever the live colour may have changed: a meter whose picture is otherwise the same draws again. */
export function colorGeneration(): number {
  return generation;
}

/**
 * The 2D context of `canvas` sized for `w` × `h` CSS pixels at the screen's pixel ratio, cleared, its
 * units CSS pixels; null where the page cannot draw on canvases.
 */
export function clearedContext(canvas: HTMLCanvasElement, w: number, h: number): CanvasRenderingContext2D | null {
  const ratio = window.devicePixelRatio || 1;
  const pw = Math.max(1, Math.round(w * ratio));
  const ph = Math.max(1, Math.round(h * ratio));
  if (canvas.width !== pw) canvas.width = pw;
  if (canvas.height !== ph) canvas.height = ph;
  const ctx = contexts.get(canvas) ?? canvas.getContext("2d");
  if (!ctx) return null;
  contexts.set(canvas, ctx);
  ctx.setTransform(pw / w, 0, 0, ph / h, 0, 0);
  ctx.clearRect(0, 0, w, h);
  return ctx;
}

const contexts = new WeakMap<HTMLCanvasElement, CanvasRenderingContext2D>();

/**
 * Draws what a box of `size` × `size` CSS pixels with a border of `width` and outer corner radius
 * `radius` looks like under `scale(scale)` about its centre at `opacity`, centred at (`cx`, `cy`): the
 * band between the outer edge and the inner edge `width` inside it, whose corners have the radius less
 * the width, as the page draws a border.
 */
export function drawBorderBox(
  ctx: CanvasRenderingContext2D,
  cx: number,
  cy: number,
  size: number,
  width: number,
  radius: number,
  scale: number,
  opacity: number,
): void {
  if (opacity <= 0) return;
  ctx.save();
  ctx.globalAlpha = Math.min(1, opacity);
  ctx.translate(cx, cy);
  ctx.scale(scale, scale);
  ctx.beginPath();
  const h = size / 2;
  roundedRectPath(ctx, -h, -h, size, size, radius);
  roundedRectPath(ctx, -h + width, -h + width, size - 2 * width, size - 2 * width, radius - width, true);
  ctx.fill();
  ctx.restore();
}
