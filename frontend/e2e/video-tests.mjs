// Browser tests of received video against the demo, whose streams are real H.264 from Chromium's own
// encoder: camera pictures in participant tiles and the watched screen in its tile, decoded by
// Chromium's WebCodecs and drawn on the renderer path this launch offers ("webgl2" or "2d").
import { join } from "node:path";
import { check } from "./harness.mjs";

async function openCall(page, url, query = "") {
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  await page.goto(`${url}/?auto&${query}`);
  await page.waitForSelector("[data-testid=tile-area] [data-person]", { timeout: 5000 });
}

/** The camera tiles that show a picture: user id, renderer, canvas size and mirroring. */
const cameraTiles = (page) =>
  page.$$eval("[data-camera][data-shown]", (els) =>
    els.map((e) => {
      const c = e.querySelector("canvas");
      return { user: Number(e.dataset.camera), renderer: c?.dataset.renderer, w: c?.width, h: c?.height, mirrored: c?.style.transform === "scaleX(-1)", person: e.closest("[data-person]")?.dataset.person };
    }),
  );

/** The tests for one renderer path. */
export function videoTests(renderer) {
  return [
    [
      `demo cameras decode into the participant tiles (${renderer})`,
      async (page, { url, artifacts }) => {
        await openCall(page, url);
        await page.waitForFunction(() => document.querySelectorAll("[data-camera][data-shown]").length === 2, null, { timeout: 10000 });
        const tiles = await cameraTiles(page);
        check(
          tiles.every((t) => t.renderer === renderer && t.w === 640 && t.h === 360 && !t.mirrored),
          `camera tiles ${JSON.stringify(tiles)}`,
        );
        check(JSON.stringify(tiles.map((t) => t.person).sort()) === '["Orsvik","Quenra"]', `camera people ${JSON.stringify(tiles)}`);
        await page.screenshot({ path: join(artifacts, `video-cameras-${renderer}.png`) });
      },
    ],
    [
      `the watched screen decodes in its tile (${renderer})`,
      async (page, { url, artifacts }) => {
        await openCall(page, url);
        await page.click("[data-person=Halvo] >> text=Watch screen");
        await page.waitForSelector("[data-tile=screen] [data-screen-view][data-shown]", { timeout: 10000 });
        const screen = await page.$eval("[data-tile=screen] canvas", (c) => ({ renderer: c.dataset.renderer, w: c.width, h: c.height, label: c.getAttribute("aria-label") }));
        check(screen.renderer === renderer && screen.w === 960 && screen.h === 540 && screen.label === "Halvo screen", `screen ${JSON.stringify(screen)}`);
        const title = await page.textContent("[data-tile=screen] [data-testid=screen-title]");
        check(title === "Halvo's screen · 30 fps", `title ${title}`);
        check((await page.$("[data-tile=screen] [aria-label='Pop out into its own window']")) === null, "the demo offers no pop-out");
        await page.screenshot({ path: join(artifacts, `video-screen-${renderer}.png`) });
        await page.click("[data-tile=screen] >> text=Stop watching");
        await page.waitForSelector("[data-tile=screen]", { state: "detached", timeout: 3000 });
      },
    ],
  ];
}
