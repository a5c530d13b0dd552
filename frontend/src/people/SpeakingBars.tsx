// The speaking bars: a row of small green bars moved by a person's level from the levels ticker.
import { memo, useRef } from "react";
import { levelOf, makeSmoother } from "../store/levels";
import { useLevelTicker } from "../store/store";
import type { LevelSource } from "./Avatar";

export const BAR_REST = 0.18;

/** The vertical scale of bar `i` for level `v` at `phase` seconds. */
export function barScale(v: number, phase: number, i: number): number {
  return BAR_REST + Math.min(1, 1.5 * v) * (0.55 + 0.45 * Math.sin(14 * phase + 1.7 * i)) * 0.82;
}

export const SpeakingBars = memo(function SpeakingBars({ source, bars = 5, dim = false }: { source: LevelSource; bars?: number; dim?: boolean }) {
  const row = useRef<HTMLSpanElement>(null);
  const smooth = useRef(makeSmoother()).current;
  const phase = useRef(0);
  useLevelTicker((dt) => {
    phase.current += dt;
    const v = smooth(dim ? 0 : levelOf(source), dt);
    const el = row.current;
    if (el) for (let i = 0; i < el.children.length; i++) (el.children[i] as HTMLElement).style.transform = `scaleY(${barScale(v, phase.current, i)})`;
    return v > 0 || smooth.moving;
  }, true);
  return (
    <span ref={row} aria-hidden className="inline-flex h-4 items-center gap-[2px]">
      {Array.from({ length: bars }, (_, i) => (
        <span key={i} className="h-4 w-[3px] rounded-full bg-live" style={{ transform: `scaleY(${BAR_REST})` }} />
      ))}
    </span>
  );
});
