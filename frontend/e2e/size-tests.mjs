// Browser tests of the page at the window sizes it must work at (1280×800, the default; 900×600; and
// the shell's minimum, 760×560): the connect card's placement, the hint of an empty channel, the
// strip's slots and the call controls' slim form. Screenshots in both themes go to artifacts/.
import { join } from "node:path";
import { check, steady } from "./harness.mjs";
import { SIZES, openSized } from "./menu-tests.mjs";

const rect = (page, selector) =>
  page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
  });

async function shoot(page, artifacts, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(artifacts, name) });
}

export const sizeTests = [
  [
    "the connect card starts in view below the demo pill, scrolls to its end, and fits a 1280×800 window",
    async (page, { url, artifacts }) => {
      for (const [query, kind] of [["?fresh", "first-run"], ["", "returning"]]) {
        for (const size of SIZES) {
          const at = `${kind} ${size[0]}×${size[1]}`;
          for (const theme of ["light", "dark"]) {
            await page.addInitScript((t) => localStorage.setItem("dovrin.theme", t), theme);
            await openSized(page, url, query, size);
            await page.waitForSelector("#connect-server");
            await page.evaluate(() => document.fonts.ready);
            if (kind === "first-run") await shoot(page, artifacts, `connect-${theme}-${size[0]}x${size[1]}.png`);
          }
          const pill = await rect(page, "[data-testid=demo-pill]");
          const card = await rect(page, "[data-testid=connect-screen] form >> xpath=..");
          const heading = await rect(page, "[data-testid=connect-screen] h1");
          check(card.top >= pill.bottom, `${at}: the card (top ${card.top}) is under the pill (bottom ${pill.bottom})`);
          check(heading.top >= pill.bottom + 8, `${at}: the heading (top ${heading.top}) is under the pill (bottom ${pill.bottom})`);
          check(card.left >= 0 && card.right <= size[0], `${at}: the card is cut at the sides`);
          const screen = "[data-testid=connect-screen]";
          const fits = await page.$eval(screen, (s) => s.scrollHeight <= s.clientHeight);
          if (size[1] >= 800) check(fits, `${at}: the card does not fit`);
          // Whatever does not fit is below, within reach of scrolling.
          await page.$eval(screen, (s) => s.scrollTo(0, s.scrollHeight));
          const last = await rect(page, `${screen} button:has-text("Test your mic and headphones first")`);
          check(last.bottom <= size[1] && last.top >= 0, `${at}: the last button is out of reach (${last.top}–${last.bottom})`);
        }
      }
    },
  ],
  [
    "alone in a channel, the hint sits below the user's tile and above the call controls",
    async (page, { url, artifacts }) => {
      for (const size of SIZES) {
        const at = `${size[0]}×${size[1]}`;
        for (const theme of ["light", "dark"]) {
          await page.addInitScript((t) => localStorage.setItem("dovrin.theme", t), theme);
          await openSized(page, url, "?auto&people=1", size);
          await page.waitForSelector("[data-testid=empty-room]", { timeout: 10000 });
          await shoot(page, artifacts, `alone-${theme}-${size[0]}x${size[1]}.png`);
        }
        const tile = await rect(page, "[data-testid=tile-area] [data-person]");
        const hint = await rect(page, "[data-testid=empty-room]");
        const bar = await rect(page, "[data-testid=call-controls]");
        check(tile.height > 0 && hint.top >= tile.bottom, `${at}: the hint (top ${hint.top}) overlaps the tile (bottom ${tile.bottom})`);
        check(hint.bottom <= bar.top, `${at}: the call controls (top ${bar.top}) cover the hint (bottom ${hint.bottom})`);
      }
    },
  ],
  [
    "twelve people in the speaker layout: the strip holds as many slots as fit, the last one the overflow",
    async (page, { url }) => {
      for (const size of [[1040, 782], ...SIZES]) {
        const at = `${size[0]}×${size[1]}`;
        await openSized(page, url, "?auto&people=12", size, { "dovrin.stage.layout": "speaker" });
        await page.waitForSelector("[data-testid=overflow-tile]", { timeout: 10000 });
        const read = () =>
          page.evaluate(() => {
            const area = document.querySelector("[data-testid=tile-area]");
            const focus = area.dataset.focus;
            const shown = [...area.querySelectorAll("[data-tile]")].filter((t) => t.dataset.tile !== focus && t.dataset.hidden !== "true");
            const o = document.querySelector("[data-testid=overflow-tile]");
            return {
              H: area.clientHeight,
              W: area.clientWidth,
              shown: shown.length,
              len: parseFloat(o.style.height),
              width: parseFloat(o.style.width),
              more: Number(o.textContent.match(/\+(\d+)/)[1]),
            };
          });
        // The strip follows the area's size one render after it is measured: read it once it holds still.
        const strip = await steady(page, read);
        check(strip.shown + strip.more === 11, `${at}: ${strip.shown} tiles and ${strip.more} more of 11`);
        // A right strip runs from 36 px down; its slots are 8 px apart. One more slot would not fit.
        check(strip.width < strip.W / 2, `${at}: expected a right strip`);
        const L = strip.H - 36;
        const slots = strip.shown + 1;
        check(slots * strip.len + (slots - 1) * 8 <= L + 0.01, `${at}: ${slots} slots of ${strip.len} overrun ${L}`);
        check((slots + 1) * strip.len + slots * 8 > L + 0.01, `${at}: room for another slot of ${strip.len} in ${L} (${slots} used)`);
        if (at === "1040×782") check(strip.shown === 6 && strip.more === 5, `${at}: ${strip.shown} tiles and "${strip.more} more"`);
      }
    },
  ],
  [
    "the call controls take their slim form when the full form does not fit, and come back when it does",
    async (page, { url }) => {
      const bar = () =>
        page.evaluate(() => {
          const b = document.querySelector("[data-testid=call-controls]");
          const box = b.parentElement.parentElement;
          const room = box.clientWidth - parseFloat(getComputedStyle(box).paddingRight) - 16;
          const mic = b.querySelector("[aria-label='Mute microphone'], [aria-label='Unmute microphone']");
          return { slim: b.dataset.slim === "true", width: b.offsetWidth, room, mic: mic.offsetWidth, cap: !!b.querySelector("[data-testid=ptt-cap]") };
        });
      // Without cameras, whose video would let calm mode hide the bar before it is pressed on a slow machine.
      await openSized(page, url, "?auto&people=4&cams=", SIZES[0]);
      await page.waitForSelector("[data-testid=call-controls]", { timeout: 10000 });
      // Push-to-talk adds the key cap to the full form.
      await page.click("[data-testid=call-controls] [aria-label='Microphone options']");
      await page.click("[role=menu] >> text=Push-to-talk");
      await page.waitForSelector("[data-testid=ptt-cap]");
      for (const size of [...SIZES, [800, 600], [1280, 800]]) {
        const at = `${size[0]}×${size[1]}`;
        await page.setViewportSize({ width: size[0], height: size[1] });
        const slim = size[0] === 800;
        // A resize passes through in-between layouts (the rail still shown at a narrow width, say), each
        // measured by a resize observer at the next frame; a starved page can go many seconds without
        // one. The limit only ends a wait that would never end; the checks below then say what stuck.
        await page
          .waitForFunction((want) => (document.querySelector("[data-testid=call-controls]").dataset.slim === "true") === want, slim, { timeout: 60000 })
          .catch(() => {});
        const full = await bar();
        check(full.width <= full.room, `${at}: the bar (${full.width}) is wider than its room (${full.room})`);
        if (slim) {
          // The rail takes 264 px: the full bar (about 520 px with the key cap) no longer fits.
          check(full.slim && full.mic === 44 && !full.cap, `${at}: not slim: ${JSON.stringify(full)}`);
        } else {
          check(!full.slim && full.mic === 58 && full.cap, `${at}: slim where the full form fits: ${JSON.stringify(full)}`);
        }
      }
    },
  ],
];
