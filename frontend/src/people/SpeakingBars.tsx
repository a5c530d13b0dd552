// The speaking bars: a row of small green bars moved by a person's level from the levels ticker, drawn
// on one canvas.
import { memo, useLayoutEffect, useRef } from "react";
import { levelOf, makeSmoother } from "../store/levels";
import { useLevelTicker } from "../store/store";
import type { LevelSource } from "./Avatar";
import { clearedContext, colorGeneration, liveColor } from "./meterCanvas";
import { useNativeMeter } from "./useNativeMeter";

export const BAR_REST = 0.18;
/** A bar's width, the gap between bars and the row's height, in CSS pixels. */
const BAR_W = 3;
const BAR_GAP = 2;
const BAR_H = 16;

/** The vertical scale of bar `i` for level `v` at `phase` seconds. */
export function barScale(v: number, phase: number, i: number): number {
  return BAR_REST + Math.min(1, 1.5 * v) * (0.55 + 0.45 * Math.sin(14 * phase + 1.7 * i)) * 0.82;
}

/** The width of a row of `bars` bars. */
export function barsWidth(bars: number): number {
  return bars * BAR_W + (bars - 1) * BAR_GAP;
}

/**
 * Draws `scales.length` bars on `canvas`: each a full-height pill squeezed vertically about its middle
 * by its scale, as a rounded bar under `scaleY` looks.
 */
function drawBars(canvas: HTMLCanvasElement, scales: number[]): void {
  const w = barsWidth(scales.length);
  const ctx = clearedContext(canvas, w, BAR_H);
  if (!ctx) return;
  ctx.fillStyle = liveColor();
  scales.forEach((s, i) => {
    ctx.save();
    ctx.translate(i * (BAR_W + BAR_GAP) + BAR_W / 2, BAR_H / 2);
    ctx.scale(1, s);
    ctx.beginPath();
    ctx.roundRect(-BAR_W / 2, -BAR_H / 2, BAR_W, BAR_H, BAR_W / 2);
    ctx.fill();
    ctx.restore();
  });
}

export const SpeakingBars = memo(function SpeakingBars({ source, bars = 5, dim = false }: { source: LevelSource; bars?: number; dim?: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const smooth = useRef(makeSmoother()).current;
  const phase = useRef(0);
  // What is on the canvas: the scales' text and the colour generation they were drawn in.
  const drawn = useRef("");
  const draw = (scales: number[]) => {
    const key = `${colorGeneration()}:${scales.join()}`;
    if (!canvas.current || key === drawn.current) return;
    drawn.current = key;
    drawBars(canvas.current, scales);
  };
  const native = useNativeMeter(
    canvas,
    () => ({ kind: "bars", user: source === "me" ? null : source, live: liveColor(), bars, quiet: dim }),
    `${source}:${bars}:${dim}`,
  );
  // Read by the ticker's callback, which may still run once between the switch and its removal.
  const shellDraws = useRef(native);
  shellDraws.current = native;
  useLayoutEffect(() => {
    drawn.current = "";
    if (native) {
      // The shell draws the bars: the canvas stays clear.
      if (canvas.current) clearedContext(canvas.current, barsWidth(bars), BAR_H);
      return;
    }
    draw(Array.from({ length: bars }, () => BAR_REST));
    // Drawn at rest whenever the row is made, its bar count changes or the page takes it back from the
    // shell; the ticker draws the rest.
  }, [bars, native]);
  useLevelTicker((dt) => {
    if (shellDraws.current) return false;
    phase.current += dt;
    const v = smooth(dim ? 0 : levelOf(source), dt);
    draw(Array.from({ length: bars }, (_, i) => barScale(v, phase.current, i)));
    return v > 0 || smooth.moving;
  }, true, "pass", native);
  return (
    <canvas ref={canvas} aria-hidden data-bars={bars} className="inline-block h-4 shrink-0 align-middle" style={{ width: barsWidth(bars), height: BAR_H }} />
  );
});
