// Browser tests of the settings dialog against the demo server: opening it with Ctrl+comma, each
// section's controls reaching the View, the push-to-talk key recorder, the silent-microphone warning,
// the microphone test, the meter moving without renders, the narrow tabs, and the profile photo crop.
import { join } from "node:path";
import { check } from "./harness.mjs";
import { inOwnContext } from "./own-context.mjs";

async function open(page, url, query = "?auto", { width = 1280, height = 800 } = {}) {
  await page.setViewportSize({ width, height });
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  await page.goto(`${url}/${query}`);
  await page.waitForSelector("[data-screen]");
}

const view = (page) => page.evaluate(() => window.__mock.view());
const until = (page, fn, arg, timeout = 5000) => page.waitForFunction(fn, arg, { timeout });
const DIALOG = "[role=dialog][aria-label=Settings]";

async function connected(page) {
  await until(page, () => window.__mock.view().conn.kind === "connected" && window.__mock.view().channel !== null, null, 8000);
}

async function openSettings(page) {
  await page.keyboard.press("Control+Comma");
  await page.waitForSelector(`${DIALOG} [data-settings-section]`);
}

async function section(page, id) {
  await page.click(`${DIALOG} [data-section=${id}]`);
  await page.waitForSelector(`${DIALOG} [data-settings-section=${id}]`);
}

export const settingsTests = [
  [
    "settings from Ctrl+comma: the audio section's devices, transmit mode, threshold and sound volume reach the View",
    async (page, { url, artifacts }) => {
      await open(page, url);
      await connected(page);
      await openSettings(page);
      check((await page.textContent(`${DIALOG} header h2`)) === "Audio", "opens at Audio");
      await page.screenshot({ path: join(artifacts, "settings-audio.png") });
      await page.selectOption(`${DIALOG} select >> nth=0`, "USB Headset Mono");
      await until(page, () => window.__mock.view().inputDevice === "USB Headset Mono");
      await until(page, () => document.querySelector("[data-testid=echo-note]")?.textContent.startsWith("Only with the system default mic and speakers"));
      await page.selectOption(`${DIALOG} select >> nth=0`, "");
      await until(page, () => window.__mock.view().inputDevice === null);
      await page.click(`${DIALOG} label:has-text("Echo cancellation")`);
      await until(page, () => window.__mock.view().echoCancellation === false);

      // The threshold: keys step 1 dB; pressing on the strip sets it from the pointer's place.
      const before = (await view(page)).vadThresholdDb;
      await page.focus("[role=slider][aria-label='Voice activity threshold']");
      await page.keyboard.press("ArrowRight");
      await until(page, (b) => window.__mock.view().vadThresholdDb === b + 1, before);
      // The page draws a View a task after the demo holds it: the spoken value follows then.
      await until(page, (b) => document.querySelector("[role=slider][aria-label='Voice activity threshold']")?.getAttribute("aria-valuetext") === `${b + 1} dBFS`, before);
      const strip = await page.locator("[data-testid=input-meter] > div").first().boundingBox();
      await page.mouse.move(strip.x + strip.width * 0.25, strip.y + strip.height / 2);
      await page.mouse.down();
      await until(page, () => window.__mock.view().vadThresholdDb === -60);
      // Dragged below the threshold's range it stops at the range.
      await page.mouse.move(strip.x + 2, strip.y + strip.height / 2);
      await until(page, () => window.__mock.view().vadThresholdDb === window.__mock.view().vadMinDb);
      await page.mouse.up();
      check((await page.textContent("[data-testid=threshold-value]")) === String((await view(page)).vadMinDb), "hint shows the threshold");
      const labels = await page.$$eval("[data-testid=input-meter] > div:last-child span", (els) => els.map((e) => e.textContent));
      check(JSON.stringify(labels) === JSON.stringify(["-80 dB", "\u221240", "0 dB"]), `labels ${labels}`);

      await page.focus("[aria-label='Sound effects volume']");
      await page.keyboard.press("ArrowLeft");
      await until(page, () => Math.abs(window.__mock.view().soundVolume - 0.55) < 1e-9);
      await until(page, () => document.querySelector("[data-testid=sound-volume]")?.textContent === "55%");

      await page.click(`${DIALOG} [role=radio]:has-text("Push-to-talk")`);
      await until(page, () => window.__mock.view().transmit === "pushToTalk");
      await page.waitForSelector("[data-testid=ptt-recorder]");
      check((await page.textContent("[data-testid=transmit-description]")) === "Your mic opens only while you hold Space.", "ptt description");
      check((await page.textContent("[data-testid=input-meter]")).length > 0 && (await page.$("[role=slider][aria-label='Voice activity threshold']")) === null, "no threshold outside voice activity");
    },
  ],
  [
    "the key recorder refuses a bare letter and keeps recording, takes an F-key, Escape cancels and Shift+Escape is a combination",
    async (page, { url }) => {
      await open(page, url);
      await connected(page);
      await openSettings(page);
      await section(page, "keys");
      await page.click("[data-testid=ptt-recorder] button:has-text('Record')");
      await until(page, () => document.querySelector("[data-testid=ptt-key]")?.textContent === "Press a key…");
      await page.keyboard.press("a");
      await page.waitForSelector("[data-testid=ptt-warning]");
      check((await page.textContent("[data-testid=ptt-warning]")) === "A alone would block typing everywhere: hold Alt, Ctrl or Win with it, or use an F-key.", "warning");
      check((await page.textContent("[data-testid=ptt-key]")) === "Press a key…", "still recording");
      await page.keyboard.press("Shift+Escape");
      await until(page, () => document.querySelector("[data-testid=ptt-warning]")?.textContent.startsWith("Shift+Escape alone"));
      check((await page.$(DIALOG)) !== null, "Shift+Escape did not close the dialog");
      await page.keyboard.press("F5");
      await until(page, () => window.__mock.view().pttKey === "F5");
      await until(page, () => document.querySelector("[data-testid=ptt-key]")?.textContent === "F5");
      check((await page.$("[data-testid=ptt-warning]")) === null, "warning cleared");
      // Escape alone ends recording without a change, and does not close the dialog.
      await page.click("[data-testid=ptt-recorder] button:has-text('Record')");
      await page.keyboard.press("Escape");
      await until(page, () => document.querySelector("[data-testid=ptt-key]")?.textContent === "F5");
      check((await page.$(DIALOG)) !== null && (await view(page)).pttKey === "F5", "cancel keeps the key and the dialog");
      await page.click("[data-testid=ptt-recorder] button:has-text('Clear')");
      await until(page, () => window.__mock.view().pttKey === null);
      await page.click(`${DIALOG} label:has-text("M alone mutes too")`);
      await until(page, () => localStorage.getItem("dovrin.keys.bareM") === "true");
      await page.keyboard.press("Escape");
      await page.waitForSelector(DIALOG, { state: "detached" });
    },
  ],
  [
    "with nomic the silent-microphone warning shows after three seconds in a call, and never with push-to-talk released",
    async (page, { url }) => {
      await open(page, url, "?auto&nomic");
      await connected(page);
      await openSettings(page);
      check((await page.textContent(DIALOG)).includes("No microphone found. Plug one in, then Refresh devices."), "empty list help");
      const shown = Date.now();
      await page.waitForSelector("[data-testid=silent-mic]", { timeout: 10000 });
      check(Date.now() - shown >= 2400, "not before about three seconds");
      const text = await page.textContent("[data-testid=silent-mic]");
      check(text.includes("Dovrin hears nothing from your microphone") && text.includes("Settings › Privacy & security › Microphone."), text);
      await page.click(`${DIALOG} [role=radio]:has-text("Push-to-talk")`);
      await page.waitForSelector("[data-testid=silent-mic]", { state: "detached" });
      // Watched for four seconds: it never comes back while the key is released.
      const appeared = await page.evaluate(
        () =>
          new Promise((done) => {
            const seen = () => document.querySelector("[data-testid=silent-mic]") !== null;
            const obs = new MutationObserver(() => seen() && (obs.disconnect(), done(true)));
            obs.observe(document.body, { childList: true, subtree: true });
            setTimeout(() => (obs.disconnect(), done(seen())), 4000);
          }),
      );
      check(appeared === false, "no warning with push-to-talk released");
    },
  ],
  [
    "the microphone test starts outside a call and stops when the section is left; the meter moves without rendering",
    async (page, { url }) => {
      await open(page, url);
      await connected(page);
      await page.keyboard.press("Control+Shift+h");
      await until(page, () => window.__mock.view().channel === null);
      await openSettings(page);
      await page.click(`${DIALOG} button:has-text("Test microphone")`);
      await until(page, () => window.__mock.view().micTest === true);
      await page.waitForSelector(`${DIALOG} button:has-text("Stop test")`);
      let renders = await page.evaluate(() => window.__renders.InputLevelMeter);
      let started = Date.now();
      const widths = new Set();
      // The simulated voice talks in stretches of up to about five seconds and after each one talks on
      // only now and then, so its silences can run into each other past the test's own 30 s. A test
      // that ends by itself meanwhile is started again, as a user would, until the bar has moved.
      const deadline = Date.now() + 90000;
      while (widths.size < 3 && Date.now() < deadline) {
        if (!(await page.evaluate(() => window.__mock.view().micTest))) {
          await page.click(`${DIALOG} button:has-text("Test microphone")`);
          await page.waitForSelector(`${DIALOG} button:has-text("Stop test")`);
          renders = await page.evaluate(() => window.__renders.InputLevelMeter);
          started = Date.now();
        }
        widths.add(await page.$eval("[data-meter=raw]", (e) => e.style.width));
        await page.waitForTimeout(100);
      }
      check(widths.size >= 3, `the raw bar moves: ${[...widths]}`);
      check((await page.evaluate(() => window.__renders.InputLevelMeter)) === renders, "the meter did not render while it moved");
      // A test near its end is let end and started again, so that it still runs for the check box.
      if (Date.now() - started > 20000) {
        await until(page, () => window.__mock.view().micTest === false, undefined, 15000);
        await page.click(`${DIALOG} button:has-text("Test microphone")`);
        await until(page, () => window.__mock.view().micTest === true);
      }
      await page.click(`${DIALOG} label:has-text("Hear myself")`);
      await until(page, () => window.__mock.view().micTestHear === true);
      await page.waitForSelector(`${DIALOG} :text("Use headphones: speakers feed your voice back into the mic.")`);
      await section(page, "ns");
      await until(page, () => window.__mock.view().micTest === false);
    },
  ],
  [
    "noise suppression, notifications and appearance controls reach the View and the page",
    async (page, { url, artifacts }) => {
      await open(page, url);
      await connected(page);
      await openSettings(page);
      await section(page, "ns");
      await page.click("[data-ns=light]");
      await until(page, () => window.__mock.view().ns === "light");
      await page.waitForSelector("[aria-label='Maximum attenuation']", { state: "detached", timeout: 10000 });
      await page.click("[data-ns=strong]");
      await page.focus("[aria-label='Maximum attenuation']");
      await page.keyboard.down("ArrowLeft");
      await until(page, () => document.querySelector("[data-testid=atten-value]")?.textContent === "99 dB");
      check((await view(page)).attenDb === 100, "nothing sent before the key is let go");
      await page.keyboard.up("ArrowLeft");
      await until(page, () => window.__mock.view().attenDb === 99);
      await page.screenshot({ path: join(artifacts, "settings-ns.png") });

      await section(page, "notifications");
      await page.click(`${DIALOG} button:has-text("For 1 hour")`);
      await until(page, () => window.__mock.view().notifications.paused);
      const until1 = (await view(page)).notifications.pausedUntil;
      check(Math.abs(until1 - (Math.floor(Date.now() / 1000) + 3600)) <= 5, `until ${until1}`);
      const status = await page.textContent("[data-testid=pause-status]");
      check(/^Paused until (tomorrow )?\d\d:\d\d$/.test(status), status);
      await page.click(`${DIALOG} button:has-text("Resume")`);
      await until(page, () => !window.__mock.view().notifications.paused);
      await page.click(`${DIALOG} [data-notify-channel=genel] [role=radio]:has-text("All")`);
      await until(page, () => window.__mock.view().channels.find((c) => c.name === "genel").notify === "all");
      await page.click(`${DIALOG} label:has-text("Desktop notifications")`);
      await until(page, () => !window.__mock.view().notifications.desktop);
      await until(page, (d) => document.querySelectorAll(`${d} input[type=checkbox]`)[1]?.disabled === true, DIALOG);

      await section(page, "look");
      await page.click("[data-theme-card=dark]");
      await until(page, () => document.documentElement.dataset.theme === "dark");
      await page.click(`${DIALOG} label:has-text("Show Dovrin in the system tray")`);
      await until(page, () => window.__mock.view().menuBar === false);
      await page.click(`${DIALOG} [role=radio]:has-text("Full")`);
      await until(page, () => localStorage.getItem("dovrin.motion") === "full");
      await page.screenshot({ path: join(artifacts, "settings-look.png") });
    },
  ],
  [
    "a build without the models: both suppressors unavailable with the reason, none of them looks chosen, in both themes",
    async (page, { url, artifacts }) => {
      for (const [query, lacking] of [["?auto", false], ["?auto&nomodels", true]]) {
        await open(page, url, query);
        await connected(page);
        await openSettings(page);
        for (const theme of ["light", "dark"]) {
          await section(page, "look");
          await page.click(`[data-theme-card=${theme}]`);
          await until(page, (t) => document.documentElement.dataset.theme === t, theme);
          await section(page, "ns");
          const cards = await page.$$eval("[data-ns]", (els) =>
            els.map((el) => ({ id: el.dataset.ns, unavailable: el.dataset.unavailable === "true", checked: el.getAttribute("aria-checked"), text: el.textContent })),
          );
          for (const card of cards) {
            const missing = lacking && card.id !== "off";
            check(card.unavailable === missing, `${query} ${theme}: ${card.id} unavailable ${card.unavailable}`);
            check(!missing || card.text.includes("Unavailable: the ") && card.text.includes("was not built into this program."), `${query}: ${card.id} says ${card.text}`);
          }
          const chosen = cards.filter((c) => c.checked === "true").map((c) => c.id);
          const wanted = lacking ? "off" : (await view(page)).ns;
          check(chosen.length === 1 && chosen[0] === wanted, `${query} ${theme}: chosen ${chosen}, not ${wanted}`);
          const name = `settings-ns-${lacking ? "without-models" : "with-models"}-${theme}`;
          await page.screenshot({ path: join(artifacts, `${name}-1280x800.png`) });
          if (!lacking) continue;
          for (const [width, height] of [[900, 600], [760, 560]]) {
            await page.setViewportSize({ width, height });
            await page.waitForSelector(`${DIALOG} [data-ns=light]`);
            await page.screenshot({ path: join(artifacts, `${name}-${width}x${height}.png`) });
          }
          await page.setViewportSize({ width: 1280, height: 800 });
          // By keyboard alone: the unavailable card can be reached and pressed, and chooses nothing.
          const before = (await view(page)).ns;
          await page.focus("[data-ns=off]");
          for (let i = 0; i < 3 && (await page.evaluate(() => document.activeElement?.dataset.ns)) !== "light"; ++i) await page.keyboard.press("Tab");
          check((await page.evaluate(() => document.activeElement?.dataset.ns)) === "light", "Tab never reached the Light card");
          await page.keyboard.press("Enter");
          await page.keyboard.press("Space");
          check((await view(page)).ns === before, `Enter or Space on an unavailable card chose it: ${(await view(page)).ns}`);
          check((await page.getAttribute("[data-ns=off]", "aria-checked")) === "true", "Off no longer shows as the mode that runs");
        }
        await page.keyboard.press("Escape");
      }
    },
  ],
  [
    "while disconnected the notifications list no channels and the profile cannot rename; a narrow window shows tabs",
    async (page, { url }) => {
      await open(page, url, "", { width: 700, height: 760 });
      await openSettings(page);
      check((await page.$(`${DIALOG} nav`)) === null && (await page.$(`${DIALOG} [role=tablist]`)) !== null, "tabs on a narrow window");
      await page.click(`${DIALOG} [role=tab][data-section=notifications]`);
      await page.waitForSelector(`${DIALOG} [data-settings-section=notifications]`);
      check((await page.textContent(DIALOG)).includes("Connect to change them"), "hint while disconnected");
      check((await page.textContent(DIALOG)).includes("No text channels yet."), "no channels while disconnected");
      await page.click(`${DIALOG} [role=tab][data-section=profile]`);
      await page.waitForSelector(`${DIALOG} [data-settings-section=profile]`);
      check((await page.$("[data-testid=photo-block]")) === null, "no photo block while the server says nothing of photos");
      await page.fill(`${DIALOG} input[placeholder='Your name']`, "Someone else");
      check(await page.isDisabled(`${DIALOG} button[type=submit]`), "no rename while disconnected");
      check((await page.textContent("[data-testid=profile-summary]")).includes("Offline"), "connection row");
      check((await page.$(`${DIALOG} button:has-text("Disconnect")`)) === null, "no Disconnect while idle");
    },
  ],
  [
    "a connection that is lost leaves the channels' levels disabled",
    async (page, { url }) => {
      await open(page, url);
      await connected(page);
      await openSettings(page);
      await section(page, "notifications");
      await page.evaluate(() => window.__mock.publish({ conn: { kind: "reconnecting", attempt: 1, retryInSecs: 3 } }));
      await page.waitForSelector(`${DIALOG} :text("Connect to change them")`);
      check(await page.isDisabled(`${DIALOG} [data-notify-channel=genel] [role=radio] >> nth=2`), "Nothing cannot be chosen");
    },
  ],
  [
    "profile: avatar, token, the name's Save rule and rename, then Disconnect",
    async (page, { url }) => {
      await open(page, url);
      await connected(page);
      await page.click("[data-testid=rail] button[aria-label=Settings]");
      await section(page, "profile");
      await page.click(`${DIALOG} [role=radio][data-avatar="3"]`);
      await until(page, () => window.__mock.view().avatar === 3);
      check((await page.textContent("[data-testid=token]")) === "••••••••", "token hidden");
      await page.click("[data-testid=token]");
      const token = (await view(page)).token || "(none)";
      check((await page.textContent("[data-testid=token]")) === token, `token shown: ${await page.textContent("[data-testid=token]")}`);
      const name = page.locator(`${DIALOG} input[placeholder='Your name']`);
      const save = page.locator(`${DIALOG} button[type=submit]`);
      check(await save.isDisabled(), "the same name cannot be saved");
      await name.fill("x".repeat(33));
      await page.waitForSelector(`${DIALOG} :text("Use 1 to 32 characters.")`);
      check(await save.isDisabled(), "33 characters cannot be saved");
      await name.fill("  Drenna  ");
      check(!(await save.isDisabled()), "a new name can be saved");
      await name.press("Enter");
      await until(page, () => window.__mock.view().name === "Drenna" && window.__mock.view().conn.kind === "connected", null, 8000);
      await until(page, () => document.querySelector("[role=dialog][aria-label=Settings] input[placeholder='Your name']")?.value === "Drenna");
      await page.click(`${DIALOG} button:has-text("Disconnect")`);
      await until(page, () => window.__mock.view().conn.kind === "idle");
    },
  ],
  [
    "a noisy 3000 × 2000 picture is cropped, encoded and becomes the photo, by JPEG where WebP is missing; a HEIC file is refused; photofail shows the server's error",
    async (page, { url, artifacts }) => {
      await open(page, url, "?auto");
      await connected(page);
      await openSettings(page);
      await section(page, "profile");
      await page.waitForSelector("[data-testid=photo-block]");
      check((await page.textContent("[data-testid=photo-line]")) === "PNG, JPEG, WebP or HEIC. Everyone sees it instead of the avatar below.", "line without a photo");
      await pick(page, "noisy");
      const frame = page.locator("[data-testid=crop-frame]");
      await until(page, () => document.querySelector("[data-testid=crop-frame]")?.dataset.crop === "1 0 0");
      // A 3:2 picture at zoom 1 moves horizontally only: (3000 × 280 / 2000 − 280) / 2 = 70 px each way.
      const box = await frame.boundingBox();
      await page.mouse.move(box.x + 140, box.y + 140);
      await page.mouse.down();
      await page.mouse.move(box.x + 240, box.y + 200, { steps: 4 });
      await page.mouse.up();
      check((await frame.getAttribute("data-crop")) === "1 70 0", `dragged: ${await frame.getAttribute("data-crop")}`);
      await frame.focus();
      await page.keyboard.press("+");
      check((await frame.getAttribute("data-crop")) === "1.25 87.5 0", `zoomed about the centre: ${await frame.getAttribute("data-crop")}`);
      await page.keyboard.press("Shift+ArrowUp");
      check((await frame.getAttribute("data-crop")) === "1.25 87.5 -20", `moved up: ${await frame.getAttribute("data-crop")}`);
      await page.screenshot({ path: join(artifacts, "photo-crop.png") });
      await page.click("[data-testid=crop-save]");
      await page.waitForSelector("[role=dialog][aria-label='Crop your photo']", { state: "detached" });
      await until(page, () => window.__mock.view().avatarPhoto !== "", null, 8000);
      await page.waitForSelector("[data-testid=photo-block] img[data-photo]");
      const src = await page.getAttribute("[data-testid=photo-block] img[data-photo]", "src");
      const bytes = Math.floor(((src.length - src.indexOf(",") - 1) * 3) / 4);
      // Chromium writes WebP, and even noise at 256 × 256 fits at a WebP step.
      check(src.startsWith("data:image/webp;base64,") && bytes <= 65536, `saved ${src.slice(0, 30)} of ${bytes} bytes`);
      check((await page.textContent("[data-testid=photo-line]")) === "Everyone sees your photo instead of the avatar below.", "line with a photo");
      check((await page.textContent("[data-testid=photo-block]")).includes("Change photo"), "Change photo");

      // A platform without a WebP encoder answers with PNG: the ladder goes on with Chromium's JPEG encoder.
      await page.evaluate(() => {
        const encode = HTMLCanvasElement.prototype.toBlob;
        HTMLCanvasElement.prototype.toBlob = function (cb, type, quality) {
          return encode.call(this, cb, type === "image/webp" ? "image/png" : type, quality);
        };
      });
      await pick(page, "noisy");
      await page.locator("[data-testid=crop-save]:not([disabled])").waitFor();
      const first = await view(page).then((v) => v.avatarPhoto);
      await page.click("[data-testid=crop-save]");
      await until(page, (f) => window.__mock.view().avatarPhoto !== f && !window.__mock.view().photoBusy, first, 8000);
      await until(page, () => document.querySelector("[data-testid=photo-block] img[data-photo]")?.src.startsWith("data:image/jpeg"));
      const jpeg = await page.getAttribute("[data-testid=photo-block] img[data-photo]", "src");
      check(Math.floor(((jpeg.length - jpeg.indexOf(",") - 1) * 3) / 4) <= 65536, "the JPEG fits");

      await pick(page, "heic");
      await until(page, () => document.querySelector("[data-testid=photo-line]")?.textContent === "That file isn't a picture this PC can read.");
      await page.waitForSelector("[role=dialog][aria-label='Crop your photo']", { state: "detached" });
      await page.click("[data-testid=photo-block] button:has-text('Remove photo')");
      await until(page, () => window.__mock.view().avatarPhoto === "");

      await open(page, url, "?auto&photofail");
      await connected(page);
      await openSettings(page);
      await section(page, "profile");
      await pick(page, "small");
      await page.locator("[data-testid=crop-save]:not([disabled])").waitFor();
      await page.click("[data-testid=crop-save]");
      await until(page, () => document.querySelector("[data-testid=photo-line]")?.textContent === "changing your photo too fast, try again in a minute", null, 8000);
      check((await page.getAttribute("[data-testid=photo-line] span", "role")) === "alert", "announced");
    },
  ],
  [
    "at 23:59 on the night summer time starts, Until tomorrow 08:00 pauses to the next calendar day's 08:00, from the settings and the palette",
    (_, { url }) =>
      inOwnContext(async (page) => {
        const cdp = await page.context().newCDPSession(page);
        await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "Europe/Berlin" });
        // 23:59 in Berlin on 28 March 2026; at 02:00 the clocks go forward.
        await page.clock.install({ time: Date.UTC(2026, 2, 28, 22, 59, 0) });
        await open(page, url, "");
        const morning = Date.UTC(2026, 2, 29, 6, 0, 0) / 1000;
        await openSettings(page);
        await section(page, "notifications");
        await page.click(`${DIALOG} button:has-text("Until tomorrow 08:00")`);
        await until(page, () => window.__mock.view().notifications.paused);
        check((await view(page)).notifications.pausedUntil === morning, `until ${(await view(page)).notifications.pausedUntil}`);
        check((await page.textContent("[data-testid=pause-status]")) === "Paused until tomorrow 08:00", await page.textContent("[data-testid=pause-status]"));
        await page.click(`${DIALOG} button:has-text("Resume")`);
        await until(page, () => !window.__mock.view().notifications.paused);
        await page.keyboard.press("Escape");
        await page.waitForSelector(DIALOG, { state: "detached" });
        await page.keyboard.press("Control+k");
        await page.keyboard.type("until tomorrow");
        await page.keyboard.press("Enter");
        await until(page, () => window.__mock.view().notifications.paused);
        check((await view(page)).notifications.pausedUntil === morning, "the palette sends the same end");
      }),
  ],
];

/** Hands the photo picker a file made in the page: a noisy 3000 × 2000 PNG, a small PNG, or bytes named HEIC. */
async function pick(page, kind) {
  await page.evaluate(async (k) => {
    let file;
    if (k === "heic") {
      file = new File([new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112, 104, 101, 105, 99, 1, 2, 3, 4])], "photo.heic", { type: "image/heic" });
    } else {
      const [w, h] = k === "noisy" ? [3000, 2000] : [320, 240];
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      const ctx = c.getContext("2d");
      const img = ctx.createImageData(w, h);
      // Blocks of 8 pixels: after scaling down to 256 px they stay as noise the encoders cannot squeeze.
      let seed = 7;
      const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 255;
      const block = new Uint8ClampedArray(Math.ceil(w / 8) * 3);
      for (let y = 0; y < h; y++) {
        if (y % 8 === 0) for (let i = 0; i < block.length; i++) block[i] = rnd();
        for (let x = 0; x < w; x++) {
          const o = (y * w + x) * 4;
          const b = Math.floor(x / 8) * 3;
          img.data[o] = block[b];
          img.data[o + 1] = block[b + 1];
          img.data[o + 2] = block[b + 2];
          img.data[o + 3] = 255;
        }
      }
      ctx.putImageData(img, 0, 0);
      const blob = await new Promise((done) => c.toBlob(done, "image/png"));
      file = new File([blob], "photo.png", { type: "image/png" });
    }
    const input = document.querySelector("[data-testid=photo-picker]");
    const dt = new DataTransfer();
    dt.items.add(file);
    input.files = dt.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
  }, kind);
}
