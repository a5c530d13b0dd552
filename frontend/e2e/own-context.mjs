// A browser profile of its own for a test that changes the page's clock or time zone: those stay
// with a profile, and the other tests share one.
import { launch } from "./harness.mjs";

/** Runs `fn(page)` on a page of a fresh profile that is closed afterwards; page errors fail it. */
export async function inOwnContext(fn) {
  const browser = await launch();
  const problems = [];
  try {
    const page = await browser.context.newPage();
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(`console error: ${m.text()}`);
    });
    await fn(page);
    if (problems.length) throw new Error(problems.join("\n"));
  } finally {
    await browser.close();
  }
}
