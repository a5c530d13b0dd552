// The call stage's layout arithmetic: the even grid, the one-to-one call with its floating self
// view, focus mode with its strip and overflow slot, the call order and the active speaker's hold.
// Everything here is pure: the stage component feeds in sizes and people and draws what comes out.

export const TILE_ASPECT = 16 / 9;
export const GRID_GAP = 12;
export const STRIP_GAP = 8;
/** The free room at the top of a right strip. */
export const STRIP_TOP = 36;
/** A bottom strip starts this far from the left. */
export const STRIP_LEFT = 40;
export const SELF_MARGIN = 12;
export const FEWER_ROWS_ACCEPT = 0.85;
export const STRIP_ENLARGE_ACCEPT = 0.8;
export const SPEAKER_HOLD_MS = 1500;
export const DRAG_THRESHOLD_PX = 4;

export type Corner = "tl" | "tr" | "bl" | "br";
export type LayoutPref = "auto" | "grid" | "speaker";
export type StageMode = "grid" | "focus";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** An even grid: its column and row counts, the tile size and each tile's place. */
export interface Grid {
  cols: number;
  rows: number;
  w: number;
  h: number;
  rects: Rect[];
}

/**
 * The even grid for `n` tiles in a `W` × `H` area: the widest tiles, unless fewer rows give tiles at
 * least 0.85 as wide. Rows are centred vertically, each row horizontally. Null when there is nothing
 * to lay out.
 */
export function evenGrid(n: number, W: number, H: number, gap = GRID_GAP, aspect = TILE_ASPECT): Grid | null {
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
  let chosen = best;
  let fewer: (typeof candidates)[number] | null = null;
  for (const k of candidates) {
    if (k.r >= best.r || k.w < FEWER_ROWS_ACCEPT * best.w) continue;
    if (!fewer || k.r < fewer.r || (k.r === fewer.r && k.w > fewer.w)) fewer = k;
  }
  if (fewer) chosen = fewer;

  const { c, r, w } = chosen;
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

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The floating self view's place: 0.22 of the stage width (140 to 300 px), 16:9, in `corner`. */
export function selfViewRect(W: number, H: number, corner: Corner): Rect {
  const w = clamp(0.22 * W, 140, 300);
  const h = (w * 9) / 16;
  const x = corner[1] === "l" ? SELF_MARGIN : W - w - SELF_MARGIN;
  const y = corner[0] === "t" ? SELF_MARGIN : H - h - SELF_MARGIN;
  return { x, y, w, h };
}

/** The corner whose quarter of the stage holds the centre of `r`. */
export function cornerOf(r: Rect, W: number, H: number): Corner {
  const top = r.y + r.h / 2 < H / 2;
  const left = r.x + r.w / 2 < W / 2;
  return `${top ? "t" : "b"}${left ? "l" : "r"}` as Corner;
}

/** The layout mode: focus while something is pinned or the layout is "speaker"; auto shows focus for a watched screen. */
export function stageMode(pref: LayoutPref, pinned: boolean, watching: boolean): StageMode {
  if (pinned || pref === "speaker") return "focus";
  if (pref === "grid") return "grid";
  return watching ? "focus" : "grid";
}

/**
 * The call order: people already ordered keep their places, newcomers are appended by increasing id,
 * and `me` (when present) comes first.
 */
export function nextCallOrder(previous: readonly number[], present: readonly number[], me: number | null): number[] {
  const here = new Set(present);
  const kept = previous.filter((id) => here.has(id));
  const known = new Set(kept);
  const fresh = present.filter((id) => !known.has(id)).sort((a, b) => a - b);
  const order = [...kept, ...fresh];
  if (me !== null && here.has(me)) return [me, ...order.filter((id) => id !== me)];
  return order;
}

/** The active speaker and when it last changed. */
export interface SpeakerHold {
  id: number | null;
  changedAt: number;
}

/**
 * One step of the active speaker: `speaking` are the other people speaking (not silenced) in call
 * order. Returns the new hold and, when a change was due too early, the milliseconds after which to
 * ask again.
 */
export function stepSpeaker(hold: SpeakerHold, speaking: readonly number[], now: number): { hold: SpeakerHold; retryIn: number | null } {
  if (speaking.length === 0 || (hold.id !== null && speaking.includes(hold.id))) return { hold, retryIn: null };
  const wait = hold.changedAt + SPEAKER_HOLD_MS - now;
  if (wait > 0) return { hold, retryIn: wait };
  return { hold: { id: speaking[0], changedAt: now }, retryIn: null };
}

/** Where a strip runs and its thickness. */
export interface Strip {
  side: "right" | "bottom";
  /** The strip's thickness (width of a right strip, height of a bottom one). */
  size: number;
  area: Rect;
}

/** The strip for a stage: along the bottom when the stage is narrow for its height, else at the right. */
export function stripFor(W: number, H: number): Strip {
  if (H > 0 && W / H < 1.2) {
    const size = clamp(Math.round(0.2 * H), 84, 168);
    return { side: "bottom", size, area: { x: STRIP_LEFT, y: H - size, w: W - STRIP_LEFT, h: size } };
  }
  const size = clamp(Math.round(0.2 * W), 160, 300);
  return { side: "right", size, area: { x: W - size, y: STRIP_TOP, w: size, h: H - STRIP_TOP } };
}

const fitCount = (L: number, s: number) => Math.max(1, Math.floor((L + STRIP_GAP) / (s + STRIP_GAP)));

/** The slots of a strip holding `count` items: their rectangles and how many are items (the rest is the overflow slot). */
export function stripSlots(strip: Strip, count: number): { slots: Rect[]; shown: number; overflow: boolean } {
  if (count === 0) return { slots: [], shown: 0, overflow: false };
  const right = strip.side === "right";
  const L = right ? strip.area.h : strip.area.w;
  const s = right ? (strip.size * 9) / 16 : (strip.size * 16) / 9;
  let k = fitCount(L, s);
  let len = s;
  if (count > k) {
    // One more slot, shortened to fill the strip exactly. The count is known here: dividing the
    // strip by the shortened length again can fall a hair short of it.
    const bigger = (L - STRIP_GAP * k) / (k + 1);
    if (bigger >= STRIP_ENLARGE_ACCEPT * s) {
      len = bigger;
      k += 1;
    }
  }
  const fits = count <= k;
  const n = fits ? count : k;
  const total = n * len + (n - 1) * STRIP_GAP;
  const start = (L - total) / 2;
  const slots: Rect[] = [];
  for (let i = 0; i < n; i++) {
    const along = start + i * (len + STRIP_GAP);
    slots.push(
      right
        ? { x: strip.area.x, y: strip.area.y + along, w: strip.size, h: len }
        : { x: strip.area.x + along, y: strip.area.y, w: len, h: strip.size },
    );
  }
  return { slots, shown: fits ? count : k - 1, overflow: !fits };
}

/** One thing on the stage: a person (key = the user id as text) or the watched screen ("screen"). */
export interface StageItem {
  key: string;
  user: number | null;
  isMe: boolean;
  /** Whether camera video is shown for it (the screen counts as video). */
  video: boolean;
}

export interface PlacedTile {
  key: string;
  rect: Rect;
  hidden: boolean;
  raised: boolean;
  glide: boolean;
  fit: "cover" | "contain";
  big: boolean;
  floating: boolean;
}

export interface StageLayout {
  mode: StageMode;
  tiles: PlacedTile[];
  strip: Strip | null;
  /** The overflow slot and the keys it stands for. */
  overflow: { rect: Rect; keys: string[] } | null;
  /** The strip is empty because only tiles with video are shown and none has any. */
  noVideoInStrip: boolean;
}

export interface StageInput {
  W: number;
  H: number;
  /** The items in tile order: the screen first, then the people in call order (own tile left out while hidden). */
  items: StageItem[];
  mode: StageMode;
  /** The focus item's key in focus mode. */
  focus: string | null;
  /** Whether a screen is watched. */
  screen: boolean;
  /** The number of people in the call. */
  people: number;
  selfHidden: boolean;
  selfMinimized: boolean;
  corner: Corner;
  onlyVideo: boolean;
}

/** A placed tile with the usual flags, `extra` replacing some. */
export const tile = (key: string, rect: Rect, extra: Partial<PlacedTile> = {}): PlacedTile => ({
  key,
  rect,
  hidden: false,
  raised: false,
  glide: true,
  fit: "cover",
  big: false,
  floating: false,
  ...extra,
});

/** Lays the stage out; the tiles come back in the items' order. */
export function layoutStage(input: StageInput): StageLayout {
  const { W, H, items } = input;
  const none: StageLayout = { mode: input.mode, tiles: [], strip: null, overflow: null, noVideoInStrip: false };
  if (items.length === 0 || W <= 0 || H <= 0) return none;

  if (input.mode === "grid") {
    const own = items.find((i) => i.isMe);
    const oneToOne = own !== undefined && !input.selfHidden && input.people === 2 && !input.screen;
    if (oneToOne) {
      const other = items.find((i) => !i.isMe)!;
      const grid = evenGrid(1, W, H)!;
      const self = selfViewRect(W, H, input.corner);
      const tiles = items.map((i) =>
        i === other ? tile(i.key, grid.rects[0]) : tile(i.key, self, { raised: true, floating: true, hidden: input.selfMinimized }),
      );
      return { ...none, tiles };
    }
    const grid = evenGrid(items.length, W, H)!;
    return { ...none, tiles: items.map((i, n) => tile(i.key, grid.rects[n])) };
  }

  const focusItem = items.find((i) => i.key === input.focus) ?? items[0];
  const others = items.filter((i) => i !== focusItem);
  const big = focusItem.key === "screen";
  if (others.length === 0) {
    return { ...none, mode: "focus", tiles: [tile(focusItem.key, { x: 0, y: 0, w: W, h: H }, { fit: "contain", big })] };
  }
  const strip = stripFor(W, H);
  const focusRect =
    strip.side === "right" ? { x: 0, y: 0, w: W - strip.size - GRID_GAP, h: H } : { x: 0, y: 0, w: W, h: H - strip.size - GRID_GAP };
  const inStrip = input.onlyVideo ? others.filter((i) => i.video) : others;
  const { slots, shown, overflow } = stripSlots(strip, inStrip.length);
  const place = new Map<string, PlacedTile>();
  place.set(focusItem.key, tile(focusItem.key, focusRect, { fit: "contain", big }));
  const overflowSlot = overflow ? slots[slots.length - 1] : null;
  inStrip.forEach((item, n) => {
    place.set(item.key, n < shown ? tile(item.key, slots[n]) : tile(item.key, overflowSlot!, { hidden: true }));
  });
  // Tiles left out of the strip (no video) stay in the page, hidden, where the strip starts.
  const parked = slots[0] ?? { ...strip.area, w: 0, h: 0 };
  for (const item of others) if (!place.has(item.key)) place.set(item.key, tile(item.key, parked, { hidden: true }));
  return {
    mode: "focus",
    tiles: items.map((i) => place.get(i.key)!),
    strip,
    overflow: overflowSlot ? { rect: overflowSlot, keys: inStrip.slice(shown).map((i) => i.key) } : null,
    noVideoInStrip: input.onlyVideo && inStrip.length === 0,
  };
}

/**
 * The focus item: the screen when it is pinned (or nothing is pinned and a screen is watched), else
 * the pinned user, else the active speaker, else the first other person, else the user; the first
 * item stands in for a missing choice.
 */
export function focusKey(items: readonly StageItem[], pin: string | null, active: number | null): string | null {
  if (items.length === 0) return null;
  const has = (key: string) => items.some((i) => i.key === key);
  let choice: string | null = null;
  if (pin === "screen" || (pin === null && has("screen"))) choice = "screen";
  else if (pin !== null) choice = pin;
  else if (active !== null && has(String(active))) choice = String(active);
  else choice = items.find((i) => i.user !== null && !i.isMe)?.key ?? items.find((i) => i.isMe)?.key ?? null;
  return choice !== null && has(choice) ? choice : items[0].key;
}
