// Video benchmark in Chromium: 300 frames of the demo's screen at 960×540, encoded in the page, then
// decoded back to back and again 33 ms apart (a 30 fps stream, as a viewer receives it), each time
// timed from decode() to drawn (median and p95 ms) for a bare decoder that closes its pictures, and
// for the page's decoder (drawn: counted as shown and the canvas done with it), as a ratio to the
// bare decoder; beside them the floor of a bare
// WebGL2 upload of the same pictures; and nine native tiles' layout messages in 2 s of stillness
// and per pass while they move.
// Prints one line per figure and appends them, under a line with the date and the load average, to
// <repo>/bench/results/page_video.txt.
import { appendFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { serve } from "../e2e/serve.mjs";
import { launch, CHROMIUM } from "../e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const results = resolve(here, "..", "..", "bench", "results");
const FRAMES = 300;

const lines = [];
const say = (s) => {
  lines.push(s);
  console.log(s);
};
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const ms = (x) => x.toFixed(2);

const out = mkdtempSync(join(tmpdir(), "dovrin-video-bench-"));
try {
  await build({ configFile: false, root: join(here, "video-page"), logLevel: "warn", base: "./", build: { outDir: out, emptyOutDir: true, target: "es2022" } });
  // Isolated from other origins, the page's clock counts in microseconds rather than tenths of a millisecond.
  const server = await serve(out, null, { "cross-origin-opener-policy": "same-origin", "cross-origin-embedder-policy": "require-corp" });
  const browser = await launch(["--enable-unsafe-swiftshader"]);
  try {
    const page = await browser.context.newPage();
    page.on("console", (m) => m.type() === "warning" && !m.text().includes("GL Driver") && !m.text().includes("getImageData") && console.log("page:", m.text()));
    await page.goto(`${server.url}/index.html`);
    // Back to back, and at the pace of a 30 fps stream, as a viewer receives it.
    const r = await page.evaluate(([n, gaps]) => window.runVideoBench(n, gaps), [FRAMES, [0, 33]]);
    say(`video frames decoded: ${r.frames} at 960x540 (Chromium ${CHROMIUM}, fine clock ${r.isolated})`);
    for (const run of r.runs) {
      const pace = run.gap ? `${run.gap} ms apart` : "back to back";
      const base = { median: median(run.bare), p95: p95(run.bare) };
      const ratio = (m, p) => `ratio to bare: median ${(m / base.median).toFixed(2)} p95 ${(p / base.p95).toFixed(2)}`;
      say(`video ${pace}: bare decoder decode-to-closed ms: median ${ms(base.median)} p95 ${ms(base.p95)}`);
      for (const [name, got] of [["picture as it is", run.floors.picture], ["picture read out as RGBA bytes", run.floors.bytes]]) {
        say(`video ${pace}: webgl2 upload floor, ${name}, decode-to-uploaded ms: median ${ms(median(got))} p95 ${ms(p95(got))}; ${ratio(median(got), p95(got))}`);
      }
      const m = median(run.page.times);
      const p = p95(run.page.times);
      say(`video ${pace}: the page's decoder decode-to-drawn ms: median ${ms(m)} p95 ${ms(p)} (renderer ${run.page.renderer}); ${ratio(m, p)} (goal <= 1.5)`);
    }
    say(`video native layout, 9 tiles: messages in 2 s of stillness ${r.layout.still} (goal 0)`);
    say(`video native layout, 9 tiles moving: ${r.layout.moving} messages in ${r.layout.passes} passes, ${(r.layout.moving / Math.max(1, r.layout.passes)).toFixed(2)} per pass`);
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
mkdirSync(results, { recursive: true });
const load = loadavg().map((x) => x.toFixed(2)).join(" ");
appendFileSync(join(results, "page_video.txt"), `\n# ${new Date().toISOString().slice(0, 16)}Z, load average ${load}\n${lines.join("\n")}\n`);
