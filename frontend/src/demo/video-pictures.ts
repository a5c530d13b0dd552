// What the demo's synthetic streams show: a shared screen with text-like bars and a moving panel,
// and a camera with a swaying, blinking, talking figure in front of a pulsing sun.
import type { Draw } from "./video-stream";

/** The demo sharer's screen at time `t` seconds. */
export const drawScreen: Draw = (ctx, t, width, height) => {
  ctx.fillStyle = "#1b1d22";
  ctx.fillRect(0, 0, width, height);
  for (let i = 0; i < 18; i++) {
    ctx.fillStyle = i % 3 === 0 ? "#6aa9ff" : "#8a8f98";
    ctx.fillRect(40, 40 + 26 * i, 120 + ((97 * i) % 380), 10);
  }
  const x = 520 + 120 * Math.sin(t);
  ctx.fillStyle = "#2b8a3e";
  ctx.fillRect(x, 160, 300, 200);
  ctx.fillStyle = "#fff";
  ctx.font = "bold 28px sans-serif";
  ctx.fillText(`Halvo's screen · ${t.toFixed(1)} s`, x + 16, 270, 268);
};

/** A camera picture in the hue of user `user`. */
export function cameraPicture(user: number): Draw {
  const hue = (67 * user) % 360;
  return (ctx, t, width, height) => {
    const sky = ctx.createLinearGradient(0, 0, 0, height);
    sky.addColorStop(0, `hsl(${hue} 60% 62%)`);
    sky.addColorStop(1, `hsl(${hue} 45% 28%)`);
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, width, height);

    const pulse = 1 + 0.12 * Math.sin(2 * t);
    ctx.fillStyle = "rgba(255, 214, 102, 0.9)";
    ctx.beginPath();
    ctx.arc(width - 70, 60, 30 * pulse, 0, 2 * Math.PI);
    ctx.fill();

    const x = width / 2 + 26 * Math.sin(0.8 * t);
    const y = 0.47 * height + 6 * Math.sin(1.9 * t);
    ctx.fillStyle = `hsl(${(hue + 180) % 360} 30% 22%)`;
    ctx.beginPath();
    ctx.ellipse(x, height + 20, 120, 110, 0, Math.PI, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = "#e8c4a0";
    ctx.beginPath();
    ctx.ellipse(x, y, 52, 64, 0, 0, 2 * Math.PI);
    ctx.fill();

    ctx.fillStyle = "#2a1d14";
    const blink = t % 4 < 0.12;
    for (const dx of [-18, 18]) {
      if (blink) ctx.fillRect(x + dx - 7, y - 12, 14, 2);
      else {
        ctx.beginPath();
        ctx.arc(x + dx, y - 12, 5, 0, 2 * Math.PI);
        ctx.fill();
      }
    }
    const mouth = 4 + 8 * Math.abs(Math.sin(9 * t));
    ctx.fillStyle = "#7a2e2e";
    ctx.beginPath();
    ctx.ellipse(x, y + 26, 14, mouth / 2, 0, 0, 2 * Math.PI);
    ctx.fill();
  };
}
