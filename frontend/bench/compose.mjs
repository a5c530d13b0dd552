// Composer and scrolling benchmark in Chromium (the built demo page): main-thread ms per keystroke in
// the composer with a 500-line window and with an empty channel, and their ratio (typing must not draw
// the list again, so it stays near 1); ms from a View that puts 50 older lines in front to the scroll
// position corrected for them. Prints one line per figure and writes them to
// <repo>/bench/results/page_compose.txt.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { canMeasurePage, openGenel, withPage } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const results = resolve(here, "..", "..", "bench", "results");
const RUNS = 5;
const KEYS = 40;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const lines = [];
const say = (s) => {
  lines.push(s);
  console.log(s);
};

/** Publishes a window of `n` lines made from genel's, as a new window. */
const publishWindow = (page, n, from) =>
  page.evaluate(
    ([count, first]) => {
      const mock = window.__mock;
      const base = mock.view().chat.filter((l) => l.id !== 0 && l.from !== null);
      const chat = Array.from({ length: count }, (_, k) => {
        const src = base[k % base.length] ?? { from: "Halvo", avatar: 3, person: 103, mine: false, previews: [], files: [], mentionsMe: false, reply: null, edited: false, deleted: false, text: "" };
        return { ...src, id: first + k, previews: [], files: [], tsMs: Date.now() - (count - k) * 60_000, text: src.text || "message" };
      });
      mock.publish({ chat, chatMore: false, chatNewer: false, chatEpoch: mock.view().chatEpoch + 1 });
      return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    },
    [n, from],
  );

/**
 * Ms per keystroke while typing into the composer, from the browser's counters: all main-thread
 * tasks, and the part spent running script (where drawing the list again would show).
 */
async function msPerKey(page, cdp) {
  const box = page.locator("[data-composer=page] textarea");
  const counters = async () => {
    const m = (await cdp.send("Performance.getMetrics")).metrics;
    const get = (name) => m.find((x) => x.name === name).value;
    return { task: get("TaskDuration"), script: get("ScriptDuration") };
  };
  const task = [];
  const script = [];
  for (let r = 0; r < RUNS; r++) {
    await box.fill("");
    await page.waitForTimeout(500);
    const a = await counters();
    await box.pressSequentially("the quick brown fox jumps over the lazy ".slice(0, KEYS));
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    const b = await counters();
    task.push(((b.task - a.task) * 1000) / KEYS);
    script.push(((b.script - a.script) * 1000) / KEYS);
  }
  await box.fill("");
  return { task: median(task), script: median(script) };
}

if (!canMeasurePage()) {
  say("compose: skipped (build the page and install Debian's chromium)");
} else {
  await withPage(async (url, context) => {
    const page = await openGenel(context, url);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");

    await publishWindow(page, 500, 1_000_000);
    await page.waitForFunction(() => document.querySelectorAll("[data-message-list=page] [data-line]").length >= 500, null, { timeout: 60_000 });
    const full = await msPerKey(page, cdp);
    await publishWindow(page, 0, 0);
    const empty = await msPerKey(page, cdp);
    say(`keystroke with a 500-line window: ${full.task.toFixed(2)} ms main thread, ${full.script.toFixed(2)} ms script`);
    say(`keystroke in an empty channel: ${empty.task.toFixed(2)} ms main thread, ${empty.script.toFixed(2)} ms script`);
    say(`ratio 500 lines / empty: ${(full.task / empty.task).toFixed(2)} main thread, ${(full.script / empty.script).toFixed(2)} script`);

    // Older history: the list at its top asks for older lines; a View puts 50 in front.
    const older = [];
    for (let r = 0; r < RUNS; r++) {
      await publishWindow(page, 50, 3_000_000 + r * 1000);
      await page.evaluate(() => window.__mock.publish({ chatMore: true }));
      await page.waitForSelector("[data-message-list=page] [data-history-row]");
      const ms = await page.evaluate(async (first) => {
        const list = document.querySelector("[data-message-list=page]");
        list.scrollTop = 0;
        list.dispatchEvent(new Event("scroll"));
        await new Promise((done) => requestAnimationFrame(() => done()));
        const mock = window.__mock;
        const v = mock.view();
        const front = v.chat.slice(0, 50).map((l, k) => ({ ...l, id: first + k }));
        const t0 = performance.now();
        mock.publish({ chat: [...front, ...v.chat], chatLoadingOlder: false, chatMore: true });
        return new Promise((done, fail) => {
          const giveUp = t0 + 10_000;
          const poll = () => {
            if (list.scrollTop > 0) done(performance.now() - t0);
            else if (performance.now() > giveUp) fail(new Error("the scroll position was never corrected"));
            else requestAnimationFrame(poll);
          };
          poll();
        });
      }, 2_000_000 + r * 1000);
      older.push(ms);
      await page.waitForTimeout(600);
    }
    say(`50 older lines to the corrected scroll position: ${median(older).toFixed(1)} ms`);
  });
}

mkdirSync(results, { recursive: true });
writeFileSync(join(results, "page_compose.txt"), lines.join("\n") + "\n");
