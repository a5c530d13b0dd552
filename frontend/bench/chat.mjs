// Chat benchmark. In Chromium (the built demo page): ms to draw a window of 500 lines, ms to apply a
// View that appends one line, and their ratio. In Node: the message parser on marker-heavy texts of
// 8 KB and 64 KB, and their ratio (about 8 when linear, 64 when quadratic). Prints one line per
// figure and writes them to <repo>/bench/results/page_chat.txt.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseBlocks } from "../src/format/parse.ts";
import { canMeasurePage, openGenel, withPage } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const results = resolve(here, "..", "..", "bench", "results");
const RUNS = 7;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const lines = [];
const say = (s) => {
  lines.push(s);
  console.log(s);
};

/** A marker-heavy text of about `bytes` bytes: every construct, openers without closers, links. */
function markerText(bytes) {
  const unit = "**b** *i _u_ ~~s `c` [x](https://e.example/p) https://a.example/(q) <@1> \\* [[ ** ~~ ` _a_b ";
  let s = "";
  let k = 0;
  while (s.length < bytes) s += (k++ % 7 === 6 ? "\n- " : "") + unit;
  return s.slice(0, bytes);
}

function parserMs(text) {
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    parseBlocks(text);
    times.push(performance.now() - t0);
  }
  return median(times);
}

// Warm-up, so that both sizes are measured on compiled code.
for (let r = 0; r < 5; r++) {
  parseBlocks(markerText(8 * 1024));
  parseBlocks(markerText(64 * 1024));
}
const small = parserMs(markerText(8 * 1024));
const large = parserMs(markerText(64 * 1024));
say(`parse 8 KB marker-heavy: ${small.toFixed(2)} ms`);
say(`parse 64 KB marker-heavy: ${large.toFixed(2)} ms`);
say(`parse ratio 64 KB / 8 KB: ${(large / small).toFixed(1)}`);

if (!canMeasurePage()) {
  say("render: skipped (build the page and install Debian's chromium)");
} else {
  await withPage(async (url, context) => {
    const page = await openGenel(context, url);
    const figures = await page.evaluate(async (runs) => {
      const mock = window.__mock;
      const base = mock.view().chat.filter((l) => l.id !== 0);
      const make = (n, from) =>
        Array.from({ length: n }, (_, k) => {
          const src = base[k % base.length];
          return { ...src, id: from + k, tsMs: Date.now() - (n - k) * 60_000, text: src.text || "message" };
        });
      const count = () => document.querySelectorAll("[data-message-list=page] [data-line]").length;
      // A figure that never comes is a failure with its reason, not a run that hangs.
      const until = (want) =>
        new Promise((done, fail) => {
          const giveUp = performance.now() + 30_000;
          const poll = () => {
            if (count() >= want) requestAnimationFrame(() => done());
            else if (performance.now() > giveUp) fail(new Error(`${count()} lines drawn, ${want} wanted`));
            else requestAnimationFrame(poll);
          };
          poll();
        });
      const window500 = [];
      const append = [];
      for (let r = 0; r < runs; r++) {
        const chat = make(500, 1_000_000 + r * 1000);
        mock.publish({ chat: [], chatEpoch: mock.view().chatEpoch + 1 });
        await until(0);
        let t0 = performance.now();
        mock.publish({ chat, chatEpoch: mock.view().chatEpoch + 1 });
        await until(500);
        window500.push(performance.now() - t0);
        const one = make(1, 2_000_000 + r)[0];
        t0 = performance.now();
        mock.publish({ chat: [...chat, one], chatSeq: mock.view().chatSeq + 1 });
        await until(501);
        append.push(performance.now() - t0);
      }
      return { window500, append };
    }, RUNS);
    const w = median(figures.window500);
    const a = median(figures.append);
    say(`render a 500-line window: ${w.toFixed(1)} ms`);
    say(`apply a View that appends one line: ${a.toFixed(1)} ms`);
    say(`ratio window / append: ${(w / a).toFixed(1)}`);
  });
}

mkdirSync(results, { recursive: true });
writeFileSync(join(results, "page_chat.txt"), lines.join("\n") + "\n");
