// How large a tile's drawing buffer needs to be: no more pixels than the picture has, and no more than
// the canvas shows of it, so that a 1920x1080 share shown in a 960x540 box is drawn at 960x540.

export interface Size {
  w: number;
  h: number;
}

/** How the picture fills the canvas's box (the canvas's CSS `object-fit`). */
export type Fit = "contain" | "cover";

/**
 * The drawing buffer for a `picture` shown in `box` (device pixels) with `fit`: the picture's shape,
 * scaled down until it just covers what the box shows of it, never up. No box (not laid out, or
 * empty): the picture's own size.
 */
export function drawingSize(picture: Size, box: Size | null, fit: Fit): Size {
  if (!box || box.w <= 0 || box.h <= 0 || picture.w <= 0 || picture.h <= 0) return picture;
  const across = box.w / picture.w;
  const down = box.h / picture.h;
  const scale = Math.min(1, fit === "cover" ? Math.max(across, down) : Math.min(across, down));
  if (scale === 1) return picture;
  // Up to the next whole pixel, but not past one that the division only just missed.
  const whole = (v: number) => Math.max(1, Math.ceil(v - 1e-6));
  return { w: whole(picture.w * scale), h: whole(picture.h * scale) };
}
