// The voice test dialog's rules that do not draw: the step of a phase, the countdown, the seeded
// waveform and how far a playing version is uncovered.
import type { TestView } from "../store/view";

export const STEPS = ["Record", "Process", "Listen", "Reveal"] as const;

/** The header's step (1 to 4) for a phase. */
export function stepOf(phase: TestView["phase"]): 1 | 2 | 3 | 4 {
  return phase === "processing" ? 2 : phase === "listening" ? 3 : phase === "revealed" ? 4 : 1;
}

/** The whole seconds of recording left. */
export function secondsLeft(recordSecs: number, progress: number): number {
  return Math.max(0, Math.ceil(recordSecs * (1 - progress)));
}

export const BARS = 36;

/** The height of waveform bar `n` (0..35) of the card with seed `s`, as a fraction of the full height. */
export function barHeight(n: number, s: number): number {
  const r = Math.sin(12.9898 * n + 78.233 * s) * 43758.5453;
  const f = r - Math.floor(r);
  const e = 0.35 + 0.65 * Math.abs(Math.sin(n / 4 + s));
  return 0.15 + f * 0.85 * e;
}

/** The waveform of card `index` (seed index + 1). */
export function waveform(index: number): number[] {
  return Array.from({ length: BARS }, (_, n) => barHeight(n, index + 1));
}

/** The uncovered part after a frame of `dt` seconds: it grows while playing, up to 1. */
export function uncover(shown: number, playing: boolean, dt: number, recordSecs: number): number {
  if (!playing) return 0;
  return Math.min(1, shown + dt / Math.max(recordSecs, 1e-6));
}
