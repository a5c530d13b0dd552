// Serves the built page under its content security policy and opens Chromium for the page's
// benchmarks; `run(url, context)` measures, and everything is closed afterwards.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "../e2e/serve.mjs";
import { launch, CHROMIUM } from "../e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "..", "dist");

/** Whether the built page and Chromium are there to measure with. */
export const canMeasurePage = () => existsSync(join(dist, "index.html")) && existsSync(CHROMIUM);

/** A new page of the demo, connected, with genel open and drawn, motion reduced. */
export async function openGenel(context, url) {
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  await page.goto(`${url}/?auto`);
  await page.waitForSelector("[data-testid=stage]");
  await page.click("[data-text-channel=genel]");
  await page.waitForSelector("[data-message-list=page] [data-line]");
  return page;
}

export async function withPage(run) {
  const config = JSON.parse(readFileSync(resolve(here, "..", "shell.config.json"), "utf8"));
  const meta = JSON.parse(readFileSync(join(dist, ".page.json"), "utf8"));
  const policy = config.security.csp.replace("default-src 'self'", `default-src 'self'; script-src 'self' 'wasm-unsafe-eval' ${meta.scriptHash}`);
  const server = await serve(dist, policy);
  const browser = await launch();
  try {
    return await run(server.url, browser.context);
  } finally {
    await browser.close();
    await server.close();
  }
}
