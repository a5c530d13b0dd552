// Browser tests of the call stage against the demo: the speaker layout and the level rings.
import { join } from "node:path";
import { check, steady } from "./harness.mjs";

async function openCall(page, url, query) {
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  await page.goto(`${url}/?auto&${query}`);
  await page.waitForSelector("[data-testid=tile-area] [data-person]", { timeout: 10000 });
}

/** The tile rectangles relative to the tile area, and the area's size. */
const tiles = (page) =>
  page.evaluate(() => {
    const area = document.querySelector("[data-testid=tile-area]");
    const a = area.getBoundingClientRect();
    const list = [...area.querySelectorAll("[data-person]")].map((t) => {
      const r = t.getBoundingClientRect();
      return { name: t.dataset.person, x: r.x - a.x, y: r.y - a.y, w: r.width, h: r.height, hidden: getComputedStyle(t).visibility === "hidden" };
    });
    return { W: a.width, H: a.height, list };
  });

const near = (a, b) => Math.abs(a - b) < 1;

export const stageTests = [
  [
    "one-to-one: the other fills the stage and the user floats bottom right, 12 px in",
    async (page, { url, artifacts }) => {
      // Without cameras: their video would let calm mode hide the call controls pressed below.
      await openCall(page, url, "people=2&cams=");
      const people = () => page.$$eval("[data-testid=tile-area] [data-person]", (els) => els.map((e) => e.dataset.person));
      await page
        .waitForFunction(() => document.querySelectorAll("[data-testid=tile-area] [data-person]").length === 2, null, { timeout: 10000 })
        .catch(async (e) => check(false, `${e.message}: people on the stage ${await people()}`));
      const { W, H, list } = await steady(page, () => tiles(page));
      const me = list.find((t) => t.name === "Tavrin");
      const other = list.find((t) => t.name === "Quenra");
      const sw = Math.min(300, Math.max(140, 0.22 * W));
      check(near(me.w, sw) && near(me.x, W - sw - 12) && near(me.y, H - (sw * 9) / 16 - 12), `self view ${JSON.stringify(me)} in ${W}×${H}`);
      check(near(other.w, Math.min(W, (H * 16) / 9)), `other ${JSON.stringify(other)}`);
      await page.screenshot({ path: join(artifacts, "stage-2.png") });

      // Drag the self view to the top left; it stays there after leaving and joining again.
      const box = await page.$eval("[data-testid=tile-area] [data-person=Tavrin]", (t) => {
        const r = t.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
      const area = await page.$eval("[data-testid=tile-area]", (a) => {
        const r = a.getBoundingClientRect();
        return { x: r.x, y: r.y };
      });
      await page.mouse.move(box.x, box.y);
      await page.mouse.down();
      await page.mouse.move(box.x - 200, box.y - 100, { steps: 4 });
      await page.mouse.move(area.x + 100, area.y + 60, { steps: 6 });
      await page.mouse.up();
      const atTopLeft = () =>
        page.waitForFunction(
          () => {
            const a = document.querySelector("[data-testid=tile-area]").getBoundingClientRect();
            const r = document.querySelector("[data-testid=tile-area] [data-person=Tavrin]").getBoundingClientRect();
            return Math.abs(r.x - a.x - 12) < 1 && Math.abs(r.y - a.y - 12) < 1;
          },
          null,
          { timeout: 10000 },
        );
      await atTopLeft();
      check((await page.evaluate(() => localStorage.getItem("dovrin.stage.selfCorner"))) === '"tl"', "the corner is remembered");
      await page.click("[data-testid=call-controls] [aria-label='Leave channel']");
      await page.click("text=Join Lobby");
      await page.waitForSelector("[data-testid=tile-area] [data-person=Tavrin]", { timeout: 10000 });
      await atTopLeft();
      await page.evaluate(() => localStorage.removeItem("dovrin.stage.selfCorner"));
    },
  ],
  [
    "the speaker layout: a focus tile and a strip on the right",
    async (page, { url }) => {
      await openCall(page, url, "people=5");
      await page.click("[role=radio][data-option=speaker]");
      await page.waitForSelector("[data-testid=tile-area][data-mode=focus]", { timeout: 10000 });
      const { W, list } = await steady(page, () => tiles(page));
      const size = Math.min(300, Math.max(160, Math.round(0.2 * W)));
      const strip = list.filter((t) => near(t.x, W - size));
      const focus = list.filter((t) => near(t.w, W - size - 12));
      check(focus.length === 1 && strip.length === 4 && strip.every((t) => near(t.w, size)), `focus ${JSON.stringify(focus)} strip ${JSON.stringify(strip)}`);
      check((await page.evaluate(() => localStorage.getItem("dovrin.stage.layout"))) === '"speaker"', "the layout is remembered");
    },
  ],
  [
    "mute and deafen from the controls show after the next View",
    async (page, { url }) => {
      // Without cameras: their video would let calm mode hide the call controls pressed here.
      await openCall(page, url, "people=3&cams=");
      await page.click("[data-testid=call-controls] [aria-label='Mute microphone']");
      await page.waitForSelector("[data-person=Tavrin][aria-label='Tavrin (you), muted']", { timeout: 10000 });
      await page.click("[data-testid=call-controls] [aria-label=Deafen]");
      await page.waitForSelector("[data-person=Tavrin][aria-label='Tavrin (you), deafened']", { timeout: 10000 });
      await page.click("[data-testid=call-controls] [aria-label=Undeafen]");
      await page.waitForSelector("[data-person=Tavrin][aria-label='Tavrin (you), muted']", { timeout: 10000 });
      await page.click("[data-testid=call-controls] [aria-label='Unmute microphone']");
      await page.waitForSelector("[data-person=Tavrin][aria-label='Tavrin (you)']", { timeout: 10000 });

      await page.click("[data-testid=call-controls] [aria-label='Leave channel']");
      await page.waitForSelector("text=You're not in a channel", { timeout: 10000 });
      const bar = await page.$$eval("[data-testid=call-controls] button", (bs) => bs.map((b) => b.getAttribute("aria-label")));
      check(bar.join() === "Mute microphone,Microphone options,Deafen,Compact window,Settings", `toolbar out of a call: ${bar}`);
      check((await page.textContent("[data-testid=stage]")).includes("Quenra and Halvo are there"), "who is there");
      check((await page.$("[data-testid=voice-bar]")) === null, "no voice bar out of a call");
      await page.click("text=Join Lobby");
      await page.waitForSelector("[data-testid=voice-bar]", { timeout: 10000 });
      await page.waitForSelector("[data-testid=tile-area] [data-person=Tavrin]", { timeout: 10000 });
    },
  ],
  [
    "the header's count of speakers comes and goes without moving the header",
    async (page, { url }) => {
      // One other person, who talks and pauses at random: the count shows and hides again and again.
      await openCall(page, url, "people=2&nophotos&cams=");
      // The header's boxes each time its words change, until it has read both with and without speakers.
      const seen = await page.evaluate(
        () =>
          new Promise((resolve, reject) => {
            const count = document.querySelector("[data-testid=stage-count]");
            const name = document.querySelector("[data-testid=stage-channel]");
            const byText = new Map();
            const note = () => {
              const words = count.textContent.replace(/\s+/g, " ").trim();
              if (!byText.has(words)) byText.set(words, [count.getBoundingClientRect().width, name.getBoundingClientRect().width]);
              const texts = [...byText.keys()];
              if (texts.some((t) => t.includes("speaking")) && texts.some((t) => !t.includes("speaking"))) {
                observer.disconnect();
                resolve([...byText]);
              }
            };
            const observer = new MutationObserver(note);
            observer.observe(count, { subtree: true, childList: true, characterData: true });
            note();
            setTimeout(() => reject(new Error(`only ${JSON.stringify([...byText])}`)), 30000);
          }),
      );
      for (const [words] of seen) check(/^2 people( · [12] speaking)?$/.test(words), `the count reads ${words}`);
      const boxes = new Set(seen.map(([, b]) => b.map((w) => w.toFixed(1)).join(" ")));
      check(boxes.size === 1, `the header's boxes stay as they were ${JSON.stringify(seen)}`);
    },
  ],
  [
    "level rings move from the levels ticker without redrawing the tiles",
    async (page, { url }) => {
      await page.addInitScript(() => localStorage.setItem("dovrin.motion", "full"));
      // No cameras: a camera picture takes the place of the avatar and its ring.
      await page.goto(`${url}/?auto&people=4&cams=`);
      await page.waitForSelector("[data-testid=tile-area] [data-person=Orsvik]", { timeout: 10000 });
      check((await page.$$("[data-testid=tile-area] [data-ring=level]")).length === 4, "a ring on every tile");
      // Measure from the moment someone talks (the demo's talkers pause at random).
      await page.waitForSelector("[data-testid=tile-area] [data-speaking]", { timeout: 15000 });
      const result = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const tiles = [...document.querySelectorAll("[data-testid=tile-area] [data-person]")];
            const before = tiles.map((t) => Number(t.dataset.renders));
            const rings = new Set(document.querySelectorAll("[data-testid=tile-area] [data-ring=level]"));
            // Every picture of a ring starts by clearing its canvas.
            let ringWrites = 0;
            let painted = 0;
            const clear = CanvasRenderingContext2D.prototype.clearRect;
            CanvasRenderingContext2D.prototype.clearRect = function (...args) {
              if (rings.has(this.canvas)) ringWrites++;
              return clear.apply(this, args);
            };
            const fill = CanvasRenderingContext2D.prototype.fill;
            CanvasRenderingContext2D.prototype.fill = function (...args) {
              if (rings.has(this.canvas)) painted++;
              return fill.apply(this, args);
            };
            setTimeout(() => {
              CanvasRenderingContext2D.prototype.clearRect = clear;
              CanvasRenderingContext2D.prototype.fill = fill;
              const after = tiles.map((t) => Number(t.dataset.renders));
              resolve({ ringWrites, painted, redraws: after.reduce((s, n, i) => s + n - before[i], 0) });
            }, 4000);
          }),
      );
      // About 32 passes a second on every moving ring, against a redraw only when someone starts or stops speaking.
      check(result.ringWrites > 40, `ring pictures ${result.ringWrites}`);
      check(result.painted > 40, `ring fills ${result.painted}`);
      check(result.redraws * 4 < result.ringWrites, `tiles redrawn ${result.redraws} times for ${result.ringWrites} ring pictures`);
    },
  ],
  [
    "the compact page: the call's bar, one featured person, mute from the keys, back to the full window",
    async (page, { url, artifacts }) => {
      await openCall(page, url, "people=3");
      await page.keyboard.press("Control+Shift+P");
      await page.waitForSelector("[data-role=compact] [data-featured]", { timeout: 10000 });
      check(new URL(page.url()).searchParams.get("window") === "compact", page.url());
      check((await page.getAttribute("[data-role=compact] [aria-label$=people]", "aria-label")) === "3 people", "the count");
      const featured = await page.getAttribute("[data-featured]", "data-featured");
      check(["Quenra", "Halvo", "Tavrin"].includes(featured), `featured ${featured}`);
      await page.keyboard.press("Control+Shift+M");
      await page.waitForSelector("[data-role=compact] [aria-label=Unmute]", { timeout: 10000 });
      await page.setViewportSize({ width: 340, height: 250 });
      await page.screenshot({ path: join(artifacts, "compact.png") });
      await page.click("[aria-label='Back to the full window']");
      await page.waitForSelector("[data-screen]", { timeout: 10000 });
      check(!new URL(page.url()).searchParams.has("window"), page.url());
    },
  ],
];
