// Makes the page's generated images and writes them into the source tree (they are committed):
//   src/assets/avatars/{chrome,stardust,bronze,marble}.webp  the four avatar textures, 256 x 256 WebP
//   public/icon.png                                           the page's icon, 256 x 256 RGBA PNG
//   icons/{32x32,128x128,128x128@2x,icon}.png                 the application's icons (32, 128, 256, 512 px)
// The pictures are drawn on a canvas in Debian's Chromium (driven by playwright-core) from a seeded
// random generator, so a run draws the same pictures again. Run with `npm run assets`.
import { chromium } from "playwright-core";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const profile = mkdtempSync(join(tmpdir(), "dovrin-assets-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.DOVRIN_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});

// Runs in the page: draws one picture and returns it as a data URL.
function draw({ name, type, quality, size = 256 }) {
  const S = 256;
  const c = document.createElement("canvas");
  c.width = size;
  c.height = size;
  const g = c.getContext("2d");
  g.scale(size / S, size / S);
  let seed = [...name].reduce((h, ch) => Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0, 2166136261);
  const rnd = () => {
    seed = (seed + 0x6d2b79f5) >>> 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const lin = (x0, y0, x1, y1, stops) => {
    const gr = g.createLinearGradient(x0, y0, x1, y1);
    for (const [at, col] of stops) gr.addColorStop(at, col);
    return gr;
  };
  const rad = (x, y, r, stops) => {
    const gr = g.createRadialGradient(x, y, 0, x, y, r);
    for (const [at, col] of stops) gr.addColorStop(at, col);
    return gr;
  };
  if (name === "chrome") {
    g.fillStyle = lin(0, 0, S, S, [[0, "#f4f6f8"], [0.35, "#8d949c"], [0.5, "#f9fbfc"], [0.62, "#5d636a"], [1, "#d7dce1"]]);
    g.fillRect(0, 0, S, S);
    for (let i = 0; i < 7; i++) {
      const y = rnd() * S;
      g.fillStyle = lin(0, y - 30, 0, y + 30, [[0, "#ffffff00"], [0.5, `rgba(255,255,255,${0.25 + rnd() * 0.35})`], [1, "#ffffff00"]]);
      g.save();
      g.translate(S / 2, S / 2);
      g.rotate(-0.6 + rnd() * 0.3);
      g.translate(-S / 2, -S / 2);
      g.fillRect(-S, y - 30, 3 * S, 60);
      g.restore();
    }
  } else if (name === "stardust") {
    g.fillStyle = rad(S * 0.4, S * 0.35, S * 0.9, [[0, "#3b2f63"], [0.55, "#17122b"], [1, "#07060d"]]);
    g.fillRect(0, 0, S, S);
    for (let i = 0; i < 3; i++) {
      g.fillStyle = rad(rnd() * S, rnd() * S, 60 + rnd() * 80, [[0, `hsla(${250 + rnd() * 80},70%,60%,0.35)`], [1, "#0000"]]);
      g.fillRect(0, 0, S, S);
    }
    for (let i = 0; i < 900; i++) {
      const r = rnd() < 0.97 ? rnd() * 0.9 + 0.2 : rnd() * 1.8 + 0.8;
      g.fillStyle = `rgba(255,${230 + rnd() * 25},${200 + rnd() * 55},${0.3 + rnd() * 0.7})`;
      g.beginPath();
      g.arc(rnd() * S, rnd() * S, r, 0, Math.PI * 2);
      g.fill();
    }
  } else if (name === "bronze") {
    g.fillStyle = lin(0, 0, S, S, [[0, "#f0c48a"], [0.3, "#b87333"], [0.55, "#6e3d17"], [0.8, "#c88a4a"], [1, "#5a3212"]]);
    g.fillRect(0, 0, S, S);
    for (let i = 0; i < 2400; i++) {
      g.fillStyle = rnd() < 0.5 ? `rgba(255,220,170,${rnd() * 0.12})` : `rgba(40,20,5,${rnd() * 0.14})`;
      g.fillRect(rnd() * S, rnd() * S, 1 + rnd() * 30, 1);
    }
    g.fillStyle = rad(S * 0.3, S * 0.25, S * 0.6, [[0, "rgba(255,236,200,0.45)"], [1, "#0000"]]);
    g.fillRect(0, 0, S, S);
  } else if (name === "marble") {
    g.fillStyle = lin(0, 0, S, S, [[0, "#fbfaf7"], [1, "#e6e3dc"]]);
    g.fillRect(0, 0, S, S);
    for (let v = 0; v < 9; v++) {
      let x = rnd() * S;
      let y = -10;
      let a = 0.9 + rnd() * 0.8;
      g.strokeStyle = `rgba(${90 + rnd() * 40},${95 + rnd() * 40},${105 + rnd() * 40},${0.18 + rnd() * 0.4})`;
      g.lineWidth = 0.6 + rnd() * 2.2;
      g.beginPath();
      g.moveTo(x, y);
      while (y < S + 10 && x > -20 && x < S + 20) {
        a += (rnd() - 0.5) * 0.5;
        x += Math.cos(a) * 6;
        y += Math.abs(Math.sin(a)) * 6 + 1;
        g.lineTo(x, y);
      }
      g.stroke();
    }
  } else if (name === "icon") {
    g.clearRect(0, 0, S, S);
    const r = 56;
    g.beginPath();
    g.roundRect(8, 8, S - 16, S - 16, r);
    g.fillStyle = lin(0, 0, 0, S, [[0, "#1b1b1b"], [1, "#000"]]);
    g.fill();
    g.lineWidth = 3;
    g.strokeStyle = "#2e2e2e";
    g.stroke();
    // Three sound bars, the middle one live green.
    const bars = [[84, 0.42, "#ffffff"], [128, 0.68, "#2bd466"], [172, 0.5, "#ffffff"]];
    for (const [cx, h, col] of bars) {
      const hh = (S - 16) * h;
      g.beginPath();
      g.roundRect(cx - 15, S / 2 - hh / 2, 30, hh, 15);
      g.fillStyle = col;
      g.fill();
    }
  }
  return c.toDataURL(type, quality);
}

const page = await context.newPage();
const outputs = [
  ["chrome", "image/webp", 0.82, "src/assets/avatars/chrome.webp"],
  ["stardust", "image/webp", 0.82, "src/assets/avatars/stardust.webp"],
  ["bronze", "image/webp", 0.82, "src/assets/avatars/bronze.webp"],
  ["marble", "image/webp", 0.82, "src/assets/avatars/marble.webp"],
  ["icon", "image/png", undefined, "public/icon.png"],
  ["icon", "image/png", undefined, "icons/32x32.png", 32],
  ["icon", "image/png", undefined, "icons/128x128.png", 128],
  ["icon", "image/png", undefined, "icons/128x128@2x.png", 256],
  ["icon", "image/png", undefined, "icons/icon.png", 512],
];
try {
  mkdirSync(join(root, "icons"), { recursive: true });
  for (const [name, type, quality, out, size] of outputs) {
    const url = await page.evaluate(draw, { name, type, quality, size });
    const prefix = `data:${type};base64,`;
    if (!url.startsWith(prefix)) throw new Error(`${name}: the canvas did not encode ${type}`);
    const bytes = Buffer.from(url.slice(prefix.length), "base64");
    writeFileSync(join(root, out), bytes);
    console.log(`${out}: ${bytes.length} bytes`);
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
