// Browser tests of the voice test dialog against the demo server with its real timings: from the
// palette through every phase to the winner button, and the `rec` and `pick` scenarios.
import { join } from "node:path";
import { check } from "./harness.mjs";
import { inOwnContext } from "./own-context.mjs";

const DIALOG = "[role=dialog][aria-label='Voice test']";
const until = (page, fn, arg, timeout = 5000) => page.waitForFunction(fn, arg, { timeout });
// The demo moves the test on its 33 ms ticks, which a loaded machine stretches: the waits are generous.
const phase = (page, want, timeout = 60000) => until(page, (w) => document.querySelector("[data-testid=voice-test-body]")?.dataset.phase === w, want, timeout);
const current = (page) => page.getAttribute(`${DIALOG} [aria-current=step]`, "data-step");

export const voiceTestTests = [
  [
    "the voice test from the palette: recording with the countdown and a moving disc, processing, listening, reveal and a working winner button",
    async (page, { url, artifacts }) => {
      await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
      // Without the demo's cameras, whose encoding competes with the test's ticks.
      await page.goto(`${url}/?auto&cams=`);
      await until(page, () => window.__mock?.view().conn.kind === "connected", null, 8000);
      await page.keyboard.press("Control+k");
      await page.waitForSelector("[role=combobox][aria-label='Search commands']");
      await page.keyboard.type("voice test");
      await page.keyboard.press("Enter");
      await page.waitForSelector(DIALOG);
      check((await current(page)) === "1", "step 1 while idle");
      check((await page.textContent(`${DIALOG} footer`)).includes("While the test runs, your mic isn't sent to the channel."), "idle footer");
      await page.click(`${DIALOG} button[aria-label='Record 10 seconds']`);
      await phase(page, "recording");
      await page.waitForSelector("[data-testid=level-disc]");
      const renders = await page.evaluate(() => window.__renders.LevelDisc);
      const scales = new Set();
      const seconds = new Set();
      for (let k = 0; k < 100 && (scales.size < 3 || seconds.size < 3); k++) {
        scales.add(await page.$eval("[data-testid=level-disc]", (e) => e.style.transform));
        seconds.add(await page.textContent("[data-testid=seconds-left]"));
        await page.waitForTimeout(100);
      }
      check(scales.size >= 3, `the disc moves: ${[...scales]}`);
      check((await page.evaluate(() => window.__renders.LevelDisc)) === renders, "the disc moved without rendering");
      const counted = [...seconds].map(Number);
      check(counted.length >= 3 && counted.every((s, i) => i === 0 || s < counted[i - 1]), `the countdown falls: ${counted}`);
      await page.screenshot({ path: join(artifacts, "voicetest-recording.png") });
      await phase(page, "processing");
      check((await current(page)) === "2", "step 2 while processing");
      await phase(page, "listening");
      check((await current(page)) === "3", "step 3 while listening");
      check(await page.isDisabled(`${DIALOG} button:has-text("Reveal")`), "Reveal needs a best version");
      check((await page.textContent(`${DIALOG} footer`)).includes("Pick a best version to continue"), "footer hint");

      await page.click(`${DIALOG} button[aria-label='Play A']`);
      await page.waitForSelector(`${DIALOG} button[aria-label='Stop A']`);
      await until(page, () => parseFloat(document.querySelector("[data-card=A] [data-uncover]").style.clipPath.match(/inset\(0(?:px)? ([\d.]+)%/)[1]) < 95);
      await page.click(`${DIALOG} button[aria-label='Play B']`);
      await until(page, () => window.__mock.view().test.playing === 1);
      // A's waveform goes back to 0 on the level ticker's first pass after the page draws that View.
      await until(page, () => document.querySelector("[data-card=A] [data-uncover]").style.clipPath.includes("100%"));
      await page.click(`${DIALOG} [data-card=B] button:has-text("Pick best")`);
      await until(page, () => window.__mock.view().test.best === 1);
      await page.click(`${DIALOG} [data-card=C] label:has-text("Sounds robotic")`);
      await until(page, () => window.__mock.view().test.robotic[2] === true);
      await page.click(`${DIALOG} button:has-text("Reveal")`);
      await phase(page, "revealed");
      check((await current(page)) === "4", "step 4 after the reveal");
      const modes = await page.$$eval(`${DIALOG} [data-mode]`, (els) => els.map((e) => e.textContent).sort());
      check(JSON.stringify(modes) === JSON.stringify(["Light", "Off", "Strong"]), `modes ${modes}`);
      check(await page.isDisabled(`${DIALOG} [data-card=B] button:has-text("Best")`), "Best is disabled after the reveal");
      check(await page.isDisabled(`${DIALOG} [data-card=A] input[type=checkbox]`), "robotic is disabled after the reveal");
      check((await page.textContent("[data-testid=saved]")).startsWith("Saved: "), "saved line");

      // Make sure the View's mode differs from the winner, then use the winner.
      const winner = (await page.evaluate(() => window.__mock.view().test.winner));
      check(["off", "light", "strong"].includes(winner), `the winner is a bare mode name: ${winner}`);
      await page.evaluate((w) => window.__mock.publish({ ns: w === "off" ? "light" : "off" }), winner);
      const name = winner.charAt(0).toUpperCase() + winner.slice(1);
      await until(page, (n) => document.querySelector("[data-testid=winner]")?.textContent === `Use ${n} as my default`, name);
      await page.click("[data-testid=winner]");
      await until(page, (n) => document.querySelector("[data-testid=winner]")?.textContent === `${n} is your default`, name);
      check(await page.isDisabled("[data-testid=winner]"), "disabled once it is the default");
      check((await page.evaluate(() => window.__mock.view().ns)) === winner, "the View's mode is the winner");
      await page.screenshot({ path: join(artifacts, "voicetest-revealed.png") });
      await page.click(`${DIALOG} button:has-text("Save WAVs")`);
      await until(page, () => document.querySelector("[data-testid=saved]")?.textContent.startsWith("Saved: WAVs in "));
      await page.click(`${DIALOG} button:has-text("Done")`);
      await page.waitForSelector(DIALOG, { state: "detached" });
      check((await page.evaluate(() => window.__mock.view().screen)) === "main", "back on the main screen");
    },
  ],
  [
    "rec starts a recording by itself and pick begins listening with B best and playing and A robotic",
    (_, { url }) =>
      inOwnContext(async (page) => {
        await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
        // The page's clock stands still until the dialog is open, so `rec` cannot fire before it.
        await page.clock.install();
        await page.clock.pauseAt(Date.now() + 1000);
        await page.goto(`${url}/?rec&pick`);
        await page.waitForSelector("[data-screen=connect]");
        await page.click("button:has-text('Test your mic and headphones first')");
        await page.waitForSelector(DIALOG);
        check((await page.evaluate(() => window.__mock.view().test.phase)) === "idle", "idle when opened");
        await page.clock.resume();
        await phase(page, "recording", 8000);
        await phase(page, "listening");
        const t = await page.evaluate(() => window.__mock.view().test);
        check(t.best === 1 && t.playing === 1 && JSON.stringify(t.robotic) === "[true,false,false]", JSON.stringify(t));
        await page.waitForSelector(`${DIALOG} button[aria-label='Stop B']`);
        check((await page.textContent(`${DIALOG} [data-card=B]`)).includes("Best"), "B shows as best");
        check(await page.isChecked(`${DIALOG} [data-card=A] input[type=checkbox]`), "A is marked robotic");
        check(!(await page.isDisabled(`${DIALOG} button:has-text("Reveal")`)), "Reveal is ready");
        check((await page.textContent(`${DIALOG} footer`)).includes("Ready when you are"), "footer");
        await page.keyboard.press("Escape");
        await page.waitForSelector(DIALOG, { state: "detached" });
        check((await page.evaluate(() => window.__mock.view().screen)) === "connect", "closing while offline returns to the connect screen");
      }),
  ],
];
