// What is left of a fade on the screen. A fade's easing brings it within a fraction of its end long
// before its time is up (the page's ease-out curve is 97.6 % of the way at 56 % of the time), and
// every step after that repaints all the fading element covers for changes no pixel can show: a tile's
// tint of 8 % opacity, for one, moves no colour channel by half a level in its last 0.2 s. The fade
// clock ends a fade once what is left of it is under half a level.

/** Less than this many 8-bit levels left moves no pixel once rounded. */
export const HALF_LEVEL = 0.5;

type Channels = readonly number[];

/** The channels of a computed value that a fade moves: opacity as one, a colour as r, g, b, alpha. */
function channels(value: string): Channels | null {
  const v = value.trim();
  if (/^-?[\d.]+(e-?\d+)?$/i.test(v)) {
    const n = Number(v);
    return Number.isFinite(n) ? [n * 255] : null;
  }
  const m = /^rgba?\(([^)]*)\)$/i.exec(v);
  if (!m) return null;
  const parts = m[1].split(/[\s,/]+/).filter((s) => s !== "").map(Number);
  if ((parts.length !== 3 && parts.length !== 4) || parts.some((n) => !Number.isFinite(n))) return null;
  return [parts[0], parts[1], parts[2], (parts[3] ?? 1) * 255];
}

/**
 * The most that any channel a fade draws still has to move from the computed value `now` to its end
 * value `end`, in 8-bit levels: an opacity's difference times 255 (what it shows against what lies
 * under it can differ by no more), a colour's largest difference of red, green, blue or alpha. Null
 * for values it cannot read (other properties, other colour syntaxes), which are never taken as ended.
 */
export function levelsLeft(now: string, end: string): number | null {
  const a = channels(now);
  const b = channels(end);
  if (!a || !b || a.length !== b.length) return null;
  return Math.max(...a.map((x, i) => Math.abs(b[i] - x)));
}
