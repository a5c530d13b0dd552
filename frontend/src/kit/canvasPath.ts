// Paths for the page's canvases.

/**
 * Adds a rounded rectangle to the path, corners of radius `r` (clamped to half the shorter side), in
 * the given winding direction.
 */
export function roundedRectPath(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number, reverse = false): void {
  const k = Math.max(0, Math.min(r, w / 2, h / 2));
  if (!reverse) {
    ctx.moveTo(x + k, y);
    ctx.arcTo(x + w, y, x + w, y + h, k);
    ctx.arcTo(x + w, y + h, x, y + h, k);
    ctx.arcTo(x, y + h, x, y, k);
    ctx.arcTo(x, y, x + w, y, k);
  } else {
    ctx.moveTo(x + k, y);
    ctx.arcTo(x, y, x, y + h, k);
    ctx.arcTo(x, y + h, x + w, y + h, k);
    ctx.arcTo(x + w, y + h, x + w, y, k);
    ctx.arcTo(x + w, y, x, y, k);
  }
  ctx.closePath();
}
