// The call stage's layout arithmetic: the even grid, the focus tile with its strip and overflow
// slot, the floating self view, the call order and the active speaker's hold.
import type { U32 } from "../store/view";

export const ASPECT = 16 / 9;
export const GRID_GAP = 12;
export const STRIP_GAP = 8;
export const STRIP_INSET = 36;
export const BOTTOM_STRIP_LEFT = 40;
export const SELF_MARGIN = 12;
export const FEWER_ROWS = 0.85;
export const STRIP_ENLARGE = 0.8;
export const SPEAKER_HOLD_MS = 1500;

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Grid {
  cols: number;
  rows: number;
  w: number;
  h: number;
  rects: Rect[];
}

/** The even grid of `n` tiles in a `W` × `H` area, or null when there is none. */
export function evenGrid(n: number, W: number, H: number, gap = GRID_GAP, aspect = ASPECT): Grid | null {
  if (n < 1 || W <= 0 || H <= 0) return null;
  const candidates: { c: number; r: number; w: number }[] = [];
  for (let c = 1; c <= n; c++) {
    const r = Math.ceil(n / c);
    if (c > 1 && Math.ceil(n / (c - 1)) === r) continue;
    const w = Math.max(0, Math.min((W - (c - 1) * gap) / c, ((H - (r - 1) * gap) / r) * aspect));
    candidates.push({ c, r, w });
  }
  let best = candidates[0];
  for (const k of candidates) if (k.w > best.w) best = k;
  let pick = best;
  for (const k of candidates) {
    if (k.r >= best.r || k.w < FEWER_ROWS * best.w) continue;
    if (pick === best || k.r < pick.r || (k.r === pick.r && k.w > pick.w)) pick = k;
  }
  const { c, r, w } = pick;
  const h = w / aspect;
  const top = (H - (r * h + (r - 1) * gap)) / 2;
  const rects: Rect[] = [];
  for (let row = 0; row < r; row++) {
    const k = row < r - 1 ? c : n - c * (r - 1);
    const left = (W - (k * w + (k - 1) * gap)) / 2;
    for (let j = 0; j < k; j++) rects.push({ x: left + j * (w + gap), y: top + row * (h + gap), w, h });
  }
  return { cols: c, rows: r, w, h, rects };
}

export type Corner = "tl" | "tr" | "bl" | "br";

/** The floating self view of a one-to-one call in its corner. */
export function selfViewRect(W: number, H: number, corner: Corner): Rect {
  const w = Math.min(300, Math.max(140, 0.22 * W));
  const h = (w * 9) / 16;
  return {
    x: corner[1] === "l" ? SELF_MARGIN : W - w - SELF_MARGIN,
    y: corner[0] === "t" ? SELF_MARGIN : H - h - SELF_MARGIN,
    w,
    h,
  };
}

/** The corner whose quarter of the stage holds the point. */
export function cornerOf(cx: number, cy: number, W: number, H: number): Corner {
  return `${cy < H / 2 ? "t" : "b"}${cx < W / 2 ? "l" : "r"}` as Corner;
}

export interface FocusLayout {
  side: "right" | "bottom";
  focus: Rect;
  /** The strip's area, or null without other items. */
  strip: Rect | null;
  /** The slots along the strip, in order; the last is the overflow slot when `overflow` > 0. */
  slots: Rect[];
  /** How many items the overflow slot stands for (0: none). */
  overflow: number;
}

/** How many tiles of length `s` fit along `L`. */
const fitting = (L: number, s: number) => Math.max(1, Math.floor((L + STRIP_GAP) / (s + STRIP_GAP)));

/** The focus tile and the strip for `others` other items in a `W` × `H` stage. */
export function focusLayout(others: number, W: number, H: number): FocusLayout {
  const bottom = H > 0 && W / H < 1.2;
  const size = bottom
    ? Math.min(168, Math.max(84, Math.round(0.2 * H)))
    : Math.min(300, Math.max(160, Math.round(0.2 * W)));
  if (others === 0) return { side: bottom ? "bottom" : "right", focus: { x: 0, y: 0, w: W, h: H }, strip: null, slots: [], overflow: 0 };
  const focus = bottom ? { x: 0, y: 0, w: W, h: H - size - 12 } : { x: 0, y: 0, w: W - size - 12, h: H };
  const strip = bottom
    ? { x: BOTTOM_STRIP_LEFT, y: H - size, w: W - BOTTOM_STRIP_LEFT, h: size }
    : { x: W - size, y: STRIP_INSET, w: size, h: H - STRIP_INSET };
  const L = bottom ? strip.w : strip.h;
  const natural = bottom ? size * ASPECT : size * (9 / 16);
  let k = fitting(L, natural);
  let len = natural;
  if (others > k) {
    const more = (L - STRIP_GAP * k) / (k + 1);
    if (more >= STRIP_ENLARGE * natural) len = more;
  }
  k = fitting(L, len);
  const shown = others <= k ? others : k;
  const overflow = others <= k ? 0 : others - (k - 1);
  const total = shown * len + (shown - 1) * STRIP_GAP;
  const start = (L - total) / 2;
  const slots: Rect[] = [];
  for (let i = 0; i < shown; i++) {
    const at = start + i * (len + STRIP_GAP);
    slots.push(bottom ? { x: strip.x + at, y: strip.y, w: len, h: size } : { x: strip.x, y: strip.y + at, w: size, h: len });
  }
  return { side: bottom ? "bottom" : "right", focus, strip, slots, overflow };
}

/** The next call order: known people keep their places, newcomers follow by id, `me` first. */
export function nextCallOrder(previous: U32[], present: U32[], me: U32 | null): U32[] {
  const here = new Set(present);
  const kept = previous.filter((id) => here.has(id));
  const known = new Set(kept);
  const fresh = present.filter((id) => !known.has(id)).sort((a, b) => a - b);
  const order = [...kept, ...fresh];
  if (me !== null && here.has(me)) return [me, ...order.filter((id) => id !== me)];
  return order;
}

/**
 * The active speaker with its 1.5 s hold: `update` takes the speakers in call order and the time,
 * and returns the active one and, when a change waits for the hold, when to ask again.
 */
export class SpeakerHold {
  active: U32 | null = null;
  private changedAt = -Infinity;

  update(speaking: U32[], now: number): { active: U32 | null; retryAt: number | null } {
    if (speaking.length === 0 || (this.active !== null && speaking.includes(this.active))) return { active: this.active, retryAt: null };
    if (now - this.changedAt < SPEAKER_HOLD_MS) return { active: this.active, retryAt: this.changedAt + SPEAKER_HOLD_MS };
    this.active = speaking[0];
    this.changedAt = now;
    return { active: this.active, retryAt: null };
  }
}
