// The browser test harness: launches Debian's Chromium through playwright-core with a fresh
// profile, gives each test a fresh page, and prints one line per test and a summary line.
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const CHROMIUM = process.env.DOVRIN_CHROMIUM ?? "/usr/bin/chromium";

const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Launches Chromium with a fresh user-data-dir and `extra` flags; returns { context, close }. */
export async function launch(extra = []) {
  const profile = mkdtempSync(join(tmpdir(), "dovrin-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...FLAGS, ...extra],
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Runs `tests` (a list of [name, async (page, ctx) => void], or an iterator of them that other runs
 * share, each taking the next test) one after another, each on a new page
 * that fails the test when the page logs an error or throws; each starts with the page's origin
 * (`ctx.url`) holding nothing in local storage, and with no permission granted. Every page a test
 * opened is closed after it. Returns the number of failures.
 */
export async function runAll(context, tests, ctx) {
  let passed = 0;
  let failed = 0;
  const origin = new URL(ctx.url).origin;
  for (const [name, fn] of tests) {
    const earlier = new Set(context.pages());
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    // The pages share one profile, and a page still writes while it closes (a draft stored at page
    // hide): clearing here, after the earlier pages are gone, keeps what they stored from this test.
    await cdp.send("Storage.clearDataForOrigin", { origin, storageTypes: "local_storage" });
    // DOVRIN_E2E_CPU_SLOWDOWN=N runs each page N times slower, as on a loaded machine, to bring out timing faults.
    const slowdown = Number(process.env.DOVRIN_E2E_CPU_SLOWDOWN ?? 1);
    if (slowdown > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
    const problems = [];
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(`console error: ${m.text()}`);
    });
    const started = Date.now();
    try {
      await fn(page, ctx);
      if (problems.length) throw new Error(problems.join("\n"));
      passed++;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${String(e?.stack ?? e).split("\n").join("\n     ")}`);
    } finally {
      // Pages a test opened beside its own stay open when it fails before closing them, and would
      // go on running their demo and writing storage through the next tests.
      for (const p of context.pages()) if (!earlier.has(p)) await p.close();
      await context.clearPermissions();
    }
  }
  return { passed, failed };
}

/** Throws with `message` unless `cond` holds. */
export function check(cond, message) {
  if (!cond) throw new Error(message);
}

/**
 * Waits until the scrolling element `list` stops moving: its pictures have loaded, then its scroll position
 * and content height hold over three reads.
 */
export async function settle(page, list) {
  await page.waitForFunction((sel) => [...(document.querySelector(sel)?.querySelectorAll("img") ?? [])].every((i) => i.complete), list, { timeout: 10000 });
  let last = "";
  let steady = 0;
  for (let k = 0; k < 60 && steady < 2; k++) {
    const now = await page.$eval(list, (el) => `${el.scrollTop} ${el.scrollHeight}`);
    steady = now === last ? steady + 1 : 0;
    last = now;
    await page.waitForTimeout(80);
  }
}

/**
 * Reads `read()` (an async function returning something JSON can hold) until it gives the same value
 * three times 80 ms apart, and returns that value: for layouts the page derives from a size that a
 * resize observer reports one render later.
 */
export async function steady(page, read) {
  let last = "";
  let value;
  let same = 0;
  for (let k = 0; k < 60 && same < 2; k++) {
    value = await read();
    const now = JSON.stringify(value);
    same = now === last ? same + 1 : 0;
    last = now;
    if (same < 2) await page.waitForTimeout(80);
  }
  return value;
}
