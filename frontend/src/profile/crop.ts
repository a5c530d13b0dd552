// The square photo crop: the picture's scale in the 280 px frame, the limits of its offset, zooming
// about the frame's centre, and the square of the picture that the frame shows.

/** The crop frame's side in CSS pixels. */
export const FRAME = 280;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

/** The zoom and the offset (in frame pixels) of a crop. */
export interface Crop {
  zoom: number;
  x: number;
  y: number;
}

/** A crop after its limits, with the picture's scale. */
export interface LimitedCrop extends Crop {
  scale: number;
}

const finiteOr = (v: number, fallback: number) => (Number.isFinite(v) ? v : fallback);

/**
 * Limits a crop of a w × h picture: a zoom that is not a finite number counts as 1 and is held to 1..4,
 * an offset that is not finite counts as 0 and is held so that the picture always covers the frame.
 */
export function limitCrop(w: number, h: number, crop: Crop): LimitedCrop {
  const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, finiteOr(crop.zoom, 1)));
  const scale = (FRAME / Math.min(w, h)) * zoom;
  const maxX = Math.max(0, (w * scale - FRAME) / 2);
  const maxY = Math.max(0, (h * scale - FRAME) / 2);
  const x = Math.min(maxX, Math.max(-maxX, finiteOr(crop.x, 0)));
  const y = Math.min(maxY, Math.max(-maxY, finiteOr(crop.y, 0)));
  return { zoom, x, y, scale };
}

/** Zooms to `zoom` keeping the frame's centre on the same point of the picture. */
export function zoomCrop(w: number, h: number, crop: Crop, zoom: number): LimitedCrop {
  const old = limitCrop(w, h, crop);
  const next = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, finiteOr(zoom, 1)));
  const k = next / old.zoom;
  return limitCrop(w, h, { zoom: next, x: old.x * k, y: old.y * k });
}

/** The square of the picture (in its own pixels) that the frame shows. */
export function sourceSquare(w: number, h: number, crop: LimitedCrop): { side: number; left: number; top: number } {
  // 280 / scale, written so that zoom 1 gives the shorter side exactly.
  const side = Math.min(w, h) / crop.zoom;
  const perPixel = side / FRAME;
  return { side, left: w / 2 - crop.x * perPixel - side / 2, top: h / 2 - crop.y * perPixel - side / 2 };
}
