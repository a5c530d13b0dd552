// The demo's speaking simulator: a talker that falls silent and starts again at random, giving a
// level in dB every tick.

export interface Speaker {
  talking: boolean;
  /** When the current stretch ends (ms since start). */
  until: number;
  phase: number;
  /** The loudest level while talking, in dB. */
  base: number;
}

export function newSpeaker(phase: number, base: number): Speaker {
  return { talking: false, until: 0, phase, base };
}

/** A uniform number between `lo` and `hi` from `random`. */
export const between = (random: () => number, lo: number, hi: number): number => lo + (hi - lo) * random();

/**
 * Advances `s` to time `t` (ms) with talk probability `p` and returns its level in dB: silent −100
 * plus up to 6 dB of noise, talking its base less up to 22 dB following the phase.
 */
export function stepSpeaker(s: Speaker, t: number, p: number, random: () => number): number {
  if (t > s.until) {
    s.talking = s.talking ? false : random() < p;
    s.until = t + (s.talking ? between(random, 1200, 5000) : between(random, 800, 4800));
  }
  if (!s.talking) return -100 + between(random, 0, 6);
  s.phase += between(random, 0.35, 0.55);
  const r = 0.7 * Math.abs(Math.sin(s.phase)) + between(random, 0, 0.3);
  return s.base - 22 * (1 - r);
}

/** Speaking with hysteresis: starts above −45 dB while talking, stops only below −60 dB. */
export function nextSpeaking(was: boolean, talking: boolean, db: number): boolean {
  if (!was) return talking && db > -45;
  return db >= -60;
}
