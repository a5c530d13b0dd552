// The connect screen's decorative wave: seven lines whose shape follows a phase that glides to rest
// 6 s after the screen is shown.

export const WAVE_HEIGHT = 420;
export const WAVE_LINES = 7;
export const WAVE_STEP_PX = 4;
/** The wave stops moving this many seconds after the screen is shown. */
export const WAVE_SECONDS = 6;
/** The shortest time between two drawings while it moves. */
export const WAVE_FRAME_MS = 94 / 3;

/** The phase at `t` seconds: t up to 4 s, then easing out to rest at 5 at 6 s. */
export function wavePhase(t: number): number {
  if (t <= 4) return Math.max(0, t);
  const d = Math.min(t - 4, 2);
  return 4 + d - (d * d) / 4;
}

/** The opacity of line `i` (0 to 6): strongest in the middle. */
export function waveOpacity(i: number): number {
  return 0.12 + 0.26 * (1 - Math.abs(i - 3.5) / 3.5);
}

/** The height of line `i` at `x` for a canvas `width` × `height` and phase `p`. */
export function waveY(x: number, width: number, height: number, p: number, i: number): number {
  const u = x / width;
  const envelope = Math.sin(Math.PI * u) ** 2;
  const shape = 46 * Math.sin(9 * u + 0.9 * p + 0.5 * i) + 18 * Math.sin(23 * u - 1.6 * p + i) + 30 * Math.sin(3 * u + 0.4 * p + 0.9 * i);
  return height / 2 + envelope * shape * (0.4 + i / 7);
}

/** Draws the wave at phase `p` on a context whose backing store is `scale` times the CSS size. */
export function drawWave(ctx: CanvasRenderingContext2D, width: number, height: number, scale: number, p: number, color: string): void {
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.4;
  for (let i = 0; i < WAVE_LINES; i++) {
    ctx.globalAlpha = waveOpacity(i);
    ctx.beginPath();
    for (let x = 0; x <= width; x += WAVE_STEP_PX) {
      const y = waveY(x, width, height, p, i);
      if (x === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
}
