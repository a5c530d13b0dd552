// Browser tests of received video against the demo, whose streams are real H.264 from Chromium's own
// encoder: camera pictures in participant tiles and the watched screen in its tile, decoded by
// Chromium's WebCodecs and drawn on one of the decoder's paths: "bytes" (the picture read out as RGBA
// bytes, put on the canvas at its own size), "planes" (where a copy gives the picture's 4:2:0 planes
// whatever is asked, as in the window's WebKit: converted in WebAssembly at the size the canvas is
// shown at) or "2d" (where reading out is refused: the picture drawn at the size the canvas is shown at).
import { join } from "node:path";
import { check } from "./harness.mjs";

/** Opens the demo connected in the Lobby (at `size` when given) with motion reduced. */
export async function openCall(page, url, query = "", size = null) {
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  if (size) await page.setViewportSize({ width: size[0], height: size[1] });
  await page.goto(`${url}/?auto&${query}`);
  await page.waitForSelector("[data-testid=tile-area] [data-person]", { timeout: 10000 });
}

/** The camera tiles that show a picture: user id, renderer, canvas size, its box in device pixels and mirroring. */
const cameraTiles = (page) =>
  page.$$eval("[data-camera][data-shown]", (els) =>
    els.map((e) => {
      const c = e.querySelector("canvas");
      const box = { bw: c.clientWidth * devicePixelRatio, bh: c.clientHeight * devicePixelRatio };
      return { user: Number(e.dataset.camera), renderer: c?.dataset.renderer, w: c?.width, h: c?.height, ...box, mirrored: c?.style.transform === "scaleX(-1)", person: e.closest("[data-person]")?.dataset.person };
    }),
  );

/**
 * Whether a canvas holds a `pw`×`ph` picture as the path draws it: at its own size from its bytes, or
 * in the picture's shape at no more than the picture's size and, across or down, no more than its box.
 */
export function drawnAs(renderer, c, pw, ph) {
  if (renderer === "bytes") return c.w === pw && c.h === ph;
  const shape = Math.abs(c.w / c.h - pw / ph) < 0.02;
  return shape && c.w <= pw && c.h <= ph && (c.w <= Math.ceil(c.bw) || c.h <= Math.ceil(c.bh));
}

/**
 * Opens the call as `openCall` does; on the "2d" path the platform first refuses to read pictures
 * out, on the "planes" path it copies their own planes whatever format is asked.
 */
async function openOn(renderer, page, url) {
  if (renderer === "2d") await page.addInitScript(() => (VideoFrame.prototype.copyTo = () => Promise.reject(new DOMException("refused", "NotSupportedError"))));
  if (renderer === "planes")
    await page.addInitScript(() => {
      const copy = VideoFrame.prototype.copyTo;
      VideoFrame.prototype.copyTo = function (dest, options) {
        return copy.call(this, dest, options && { ...options, format: undefined, colorSpace: undefined });
      };
    });
  await openCall(page, url);
}

/** The tests for one drawing path. */
export function videoTests(renderer) {
  return [
    [
      `demo cameras decode into the participant tiles (${renderer})`,
      async (page, { url, artifacts }) => {
        await openOn(renderer, page, url);
        await page.waitForFunction(() => document.querySelectorAll("[data-camera][data-shown]").length === 2, null, { timeout: 10000 });
        // The first picture may still be on its way through the path that refuses.
        await page.waitForFunction(() => [...document.querySelectorAll("[data-camera][data-shown] canvas")].every((c) => Number(c.dataset.pictures) >= 2), null, { timeout: 10000 });
        const tiles = await cameraTiles(page);
        check(
          tiles.every((t) => t.renderer === renderer && drawnAs(renderer, t, 640, 360) && !t.mirrored),
          `camera tiles ${JSON.stringify(tiles)}`,
        );
        check(JSON.stringify(tiles.map((t) => t.person).sort()) === '["Orsvik","Quenra"]', `camera people ${JSON.stringify(tiles)}`);
        await page.screenshot({ path: join(artifacts, `video-cameras-${renderer}.png`) });
      },
    ],
    [
      `the watched screen decodes in its tile (${renderer})`,
      async (page, { url, artifacts }) => {
        await openOn(renderer, page, url);
        await page.click("[data-person=Halvo] >> text=Watch screen");
        await page.waitForSelector("[data-tile=screen] [data-screen-view][data-shown]", { timeout: 10000 });
        await page.waitForFunction(() => Number(document.querySelector("[data-tile=screen] canvas")?.dataset.pictures) >= 2, null, { timeout: 10000 });
        const screen = await page.$eval("[data-tile=screen] canvas", (c) => ({
          renderer: c.dataset.renderer,
          w: c.width,
          h: c.height,
          bw: c.clientWidth * devicePixelRatio,
          bh: c.clientHeight * devicePixelRatio,
          label: c.getAttribute("aria-label"),
        }));
        check(screen.renderer === renderer && drawnAs(renderer, screen, 960, 540) && screen.label === "Halvo screen", `screen ${JSON.stringify(screen)}`);
        // Upright and in its colours, also once the pictures are drawn from their bytes: the first
        // text bar at the top left is light blue on the dark ground.
        await page.waitForFunction(() => Number(document.querySelector("[data-tile=screen] canvas")?.dataset.pictures) >= 10, null, { timeout: 10000 });
        const shot = await page.locator("[data-tile=screen] canvas").screenshot();
        const seen = await page.evaluate(async (png) => {
          const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: "image/png" }));
          const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
          ctx.drawImage(bitmap, 0, 0);
          const s = Math.min(bitmap.width / 960, bitmap.height / 540);
          const at = (x, y) => [...ctx.getImageData(Math.round((bitmap.width - 960 * s) / 2 + x * s), Math.round((bitmap.height - 540 * s) / 2 + y * s), 1, 1).data.slice(0, 3)];
          return { bar: at(90, 45), ground: at(20, 20), low: at(90, 520) };
        }, shot.toString("base64"));
        const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 48);
        check(near(seen.bar, [106, 169, 255]) && near(seen.ground, [27, 29, 34]) && near(seen.low, [27, 29, 34]), `screen colours ${JSON.stringify(seen)}`);
        const title = await page.textContent("[data-tile=screen] [data-testid=screen-title]");
        check(title === "Halvo's screen · 30 fps", `title ${title}`);
        check((await page.$("[data-tile=screen] [aria-label='Pop out into its own window']")) === null, "the demo offers no pop-out");
        await page.screenshot({ path: join(artifacts, `video-screen-${renderer}.png`) });
        await page.click("[data-tile=screen] >> text=Stop watching");
        await page.waitForSelector("[data-tile=screen]", { state: "detached", timeout: 10000 });
      },
    ],
  ];
}

/** Tests of the camera and screen flows, run once. */
export const callVideoTests = [
  [
    "the camera chooser asks for permission, lists the cameras and turns the chosen one on, mirrored in the own tile",
    async (page, { url, artifacts }) => {
      await openCall(page, url, "cams=");
      const bar = "[data-testid=call-controls]";
      // Nothing chosen yet: the camera button opens the chooser instead of turning anything on. It looks
      // for cameras first, a state that lasts only until the list comes (on a loaded machine that can be
      // before a poll would see it), so every text the chooser shows is recorded as it is committed.
      await page.evaluate(() => {
        window.__cameraMenuTexts = [];
        new MutationObserver(() => {
          const menu = document.querySelector("[data-testid=camera-menu]");
          if (menu) window.__cameraMenuTexts.push(menu.textContent);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.click(`${bar} [aria-label='Turn camera on']`);
      await page.click("[data-testid=camera-menu] >> text=Allow camera", { timeout: 10000 });
      const shown = await page.evaluate(() => window.__cameraMenuTexts);
      check(shown.some((t) => t.includes("Looking for cameras…")), `the chooser never looked for cameras: ${JSON.stringify(shown.slice(0, 3))}`);
      await page.waitForSelector("[data-testid=camera-menu] [role=radio][aria-checked=true] >> text=FaceTime HD Camera", { timeout: 10000 });
      await page.click("[data-testid=camera-menu] [role=radio]:has-text('Logitech StreamCam')");
      await page.click('[data-testid=camera-menu] >> text="HD"');
      await page.screenshot({ path: join(artifacts, "camera-chooser.png") });
      await page.click("[data-testid=camera-menu] >> text=Turn on camera");
      await page.waitForSelector("[data-testid=camera-menu]", { state: "detached", timeout: 10000 });
      await page.waitForSelector(`${bar} [aria-label='Turn camera off (HD)']`, { timeout: 10000 });
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("dovrin.camera.last")));
      check(stored.device === "usb-1" && stored.quality === "hd", `remembered ${JSON.stringify(stored)}`);
      await page.waitForSelector("[data-person=Tavrin] [data-camera][data-shown]", { timeout: 10000 });
      const own = (await cameraTiles(page)).find((t) => t.person === "Tavrin");
      check(own.mirrored && own.w === 640, `own tile ${JSON.stringify(own)}`);
      await page.screenshot({ path: join(artifacts, "camera-own.png") });

      // Off, and on again straight from the remembered choice, without the chooser. The own picture lets
      // calm mode hide the controls after 3 s without activity: the pointer wakes them first, as a user's would.
      await page.mouse.move(640, 300);
      await page.click(`${bar} [aria-label='Turn camera off (HD)']`);
      await page.waitForSelector("[data-person=Tavrin] [data-camera]", { state: "detached", timeout: 10000 });
      await page.click(`${bar} [aria-label='Turn camera on']`);
      await page.waitForSelector(`${bar} [aria-label='Turn camera off (HD)']`, { timeout: 10000 });
      check((await page.$("[data-testid=camera-menu]")) === null, "no chooser with a remembered camera");
    },
  ],
  [
    "the camera chooser closes on Escape and on a press outside, and the caret's own press does not reopen it",
    async (page, { url }) => {
      await openCall(page, url, "cams=");
      const caret = "[data-testid=call-controls] [aria-label='Choose camera']";
      await page.click(caret);
      await page.waitForSelector("[data-testid=camera-menu]", { timeout: 10000 });
      await page.keyboard.press("Escape");
      await page.waitForSelector("[data-testid=camera-menu]", { state: "detached", timeout: 10000 });
      // Past the chooser's 250 ms guard against reopening.
      await page.waitForTimeout(300);
      await page.click(caret);
      await page.waitForSelector("[data-testid=camera-menu]", { timeout: 10000 });
      // The press on the caret closes the chooser and its click must not open it again.
      await page.click(caret);
      await page.waitForSelector("[data-testid=camera-menu]", { state: "detached", timeout: 10000 });
      check((await page.$("[data-testid=camera-menu]")) === null, "reopened by the closing press");
      await page.waitForTimeout(300);
      await page.click("[data-testid=call-controls] [aria-label='Turn camera on']", { button: "right" });
      await page.waitForSelector("[data-testid=camera-menu]", { timeout: 10000 });
      await page.mouse.click(640, 200);
      await page.waitForSelector("[data-testid=camera-menu]", { state: "detached", timeout: 10000 });
    },
  ],
  [
    "with a text channel open the watched screen floats in a preview that leads back to the call or stops watching",
    async (page, { url }) => {
      await openCall(page, url);
      await page.click("[data-person=Halvo] >> text=Watch screen");
      await page.waitForSelector("[data-tile=screen] [data-screen-view][data-shown]", { timeout: 10000 });
      await page.click("[data-text-channel=genel]");
      const preview = page.locator("[data-testid=screen-preview]");
      await preview.waitFor({ timeout: 10000 });
      await page.waitForSelector("[data-testid=screen-preview] [data-screen-view=compact][data-shown]", { timeout: 10000 });
      check((await preview.locator("[data-screen-view]").textContent()).includes("Halvo's screen"), "the name tag");
      await page.getByRole("button", { name: "Watching Halvo's screen. Back to the call" }).click();
      await page.waitForSelector("[data-tile=screen]", { timeout: 10000 });
      await preview.waitFor({ state: "detached", timeout: 10000 });
      await page.click("[data-text-channel=genel]");
      await preview.waitFor({ timeout: 10000 });
      await preview.hover();
      await page.getByRole("button", { name: "Stop watching Halvo's screen" }).click();
      await preview.waitFor({ state: "detached", timeout: 10000 });
      check((await page.evaluate(() => window.__mock.view().watching)) === null, "stopped watching");
    },
  ],
  [
    "without a video encoder the demo streams nothing and everything else works",
    async (page, { url }) => {
      await page.addInitScript(() => delete window.VideoEncoder);
      await openCall(page, url);
      await page.waitForSelector("[data-camera]", { timeout: 10000 });
      await page.click("[data-person=Halvo] >> text=Watch screen");
      await page.waitForSelector("[data-tile=screen] >> text=Waiting for the picture…", { timeout: 10000 });
      // With an encoder pictures come within a few hundred milliseconds; without one none may come.
      await page.waitForTimeout(1500);
      check((await page.$("[data-camera][data-shown], [data-screen-view][data-shown]")) === null, "no picture without an encoder");
      // The watched screen lets calm mode hide the controls after 3 s without activity: the pointer wakes them first.
      await page.mouse.move(640, 300);
      await page.click("[data-testid=call-controls] [aria-label='Leave channel']");
      await page.waitForSelector("text=You're not in a channel", { timeout: 10000 });
    },
  ],
];
