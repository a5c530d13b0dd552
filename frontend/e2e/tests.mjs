import { join } from "node:path";
import { check } from "./harness.mjs";

/** The browser tests, in order: [name, async (page, { url, artifacts }) => void]. */
export const tests = [
  [
    "the page loads under its security policy and draws into #root",
    async (page, { url, artifacts }) => {
      await page.goto(`${url}/`);
      await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);
      const title = await page.title();
      check(title === "Dovrin", `title ${title}`);
      await page.screenshot({ path: join(artifacts, "page-start.png") });
    },
  ],
];
