// The wave behind the connect card, on a canvas across the whole width. It moves for 6 s at about
// 32 frames a second, then is drawn again only when its size or the theme changes.
import { useEffect, useRef } from "react";
import { useMotionReduced } from "../store/appearance";
import { WAVE_FRAME_MS, WAVE_HEIGHT, WAVE_SECONDS, drawWave, wavePhase } from "./wave";

export function Wave() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const reduced = useMotionReduced();
  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext("2d");
    if (!el || !ctx) return;
    const shown = performance.now();
    let phase = 0;
    let frame = 0;
    let last = -Infinity;
    const paint = () => {
      const scale = globalThis.devicePixelRatio || 1;
      const w = el.clientWidth;
      const h = el.clientHeight;
      if (el.width !== Math.round(w * scale) || el.height !== Math.round(h * scale)) {
        el.width = Math.round(w * scale);
        el.height = Math.round(h * scale);
      }
      drawWave(ctx, w, h, scale, phase, getComputedStyle(el).color);
    };
    const tick = (now: number) => {
      const t = (now - shown) / 1000;
      if (now - last >= WAVE_FRAME_MS || t >= WAVE_SECONDS) {
        last = now;
        phase = wavePhase(t);
        paint();
      }
      frame = t < WAVE_SECONDS ? requestAnimationFrame(tick) : 0;
    };
    if (reduced) paint();
    else frame = requestAnimationFrame(tick);
    const resized = new ResizeObserver(() => {
      if (reduced || frame === 0) paint();
    });
    resized.observe(el);
    const themed = new MutationObserver(() => {
      if (reduced || frame === 0) paint();
    });
    themed.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => {
      cancelAnimationFrame(frame);
      resized.disconnect();
      themed.disconnect();
    };
  }, [reduced]);
  return (
    <canvas
      ref={canvas}
      aria-hidden
      className="pointer-events-none absolute inset-x-0 top-1/2 w-full -translate-y-1/2 text-fg"
      style={{ height: WAVE_HEIGHT }}
    />
  );
}
