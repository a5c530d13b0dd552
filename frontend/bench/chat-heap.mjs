// Chat memory benchmark. In Chromium (the built demo page): the JS heap after a full collection while
// the open channel's chat grows by one line per View, as the native core sends it (the newest 500
// lines of the channel), at 100, 500, 1000 and 2000 lines received, and the growth from 500 to 2000
// as a ratio of the heap at 500. Writes the figures to <repo>/bench/results/page_chat_heap.txt.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { canMeasurePage, openGenel, withPage } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const results = resolve(here, "..", "..", "bench", "results");
const MARKS = process.env.MARKS ? process.env.MARKS.split(",").map(Number) : [100, 500, 1000, 2000];
const WINDOW = 500;

const lines = [];

// With HEAP_SNAPSHOTS=DIR: a heap snapshot is written to DIR at every mark, for diffing by hand.
async function snapshot(cdp, file) {
  const chunks = [];
  const onChunk = (e) => chunks.push(e.chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
  writeFileSync(file, chunks.join(""));
}
const say = (s) => {
  lines.push(s);
  console.log(s);
};

if (!canMeasurePage()) {
  say("chat heap: skipped (build the page and install Debian's chromium)");
} else {
  await withPage(async (url, context) => {
    const page = await openGenel(context, url);
    page.on("crash", () => console.error("page crashed"));
    page.on("pageerror", (e) => console.error("pageerror", String(e).slice(0, 300)));
    const cdp = await context.newCDPSession(page);
    await cdp.send("HeapProfiler.enable");
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    await page.evaluate(() => {
      const mock = window.__mock;
      const base = mock.view().chat.filter((l) => l.id !== 0);
      window.__grow = { base, all: [], sent: 0, next: 5_000_000 };
      mock.publish({ chat: [], chatEpoch: mock.view().chatEpoch + 1 });
    });
    const figures = [];
    for (const mark of MARKS) {
      await page.evaluate(
        async ({ upto, window: w }) => {
          const g = window.__grow;
          const mock = window.__mock;
          const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
          while (g.sent < upto) {
            g.sent++;
            const src = g.base[g.all.length % g.base.length];
            const id = g.next++;
            g.all.push({ ...src, id, tsMs: Date.now(), text: `${src.text || "message"} ${id}` });
            if (g.all.length > w) g.all.shift();
            mock.publish({ chat: [...g.all], chatSeq: mock.view().chatSeq + 1 });
            await frame();
          }
        },
        { upto: mark, window: WINDOW },
      );
      figures.push([mark, await heap()]);
      if (process.env.HEAP_SNAPSHOTS) await snapshot(cdp, join(process.env.HEAP_SNAPSHOTS, `heap-${mark}.heapsnapshot`));
    }
    for (const [n, bytes] of figures) say(`JS heap after ${n} lines received: ${(bytes / 1e6).toFixed(1)} MB`);
    const at = (n) => figures.find((f) => f[0] === n)?.[1] ?? NaN;
    say(`growth 500 -> 2000 lines / heap at 500: ${((at(2000) - at(500)) / at(500)).toFixed(3)}`);
  });
}

mkdirSync(results, { recursive: true });
writeFileSync(join(results, "page_chat_heap.txt"), lines.join("\n") + "\n");
