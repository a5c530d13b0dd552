import { join } from "node:path";
import { check } from "./harness.mjs";
import { installFakeShell } from "./fake-shell.mjs";
import { appTests } from "./app-tests.mjs";
import { stageTests } from "./stage-tests.mjs";
import { callTests } from "./call-tests.mjs";
import { menuTests } from "./menu-tests.mjs";
import { sizeTests } from "./size-tests.mjs";
import { chatTests } from "./chat-tests.mjs";
import { lookTests } from "./look-tests.mjs";
import { composerTests } from "./composer-tests.mjs";
import { scrollTests } from "./scroll-tests.mjs";
import { textPageTests } from "./textpage-tests.mjs";
import { paletteTests } from "./palette-tests.mjs";
import { settingsTests } from "./settings-tests.mjs";
import { voiceTestTests } from "./voicetest-tests.mjs";

const settle = (page, ms = 400) => page.waitForTimeout(ms);

async function openGallery(page, url, theme) {
  await page.addInitScript((t) => {
    if (t) localStorage.setItem("dovrin.theme", t);
    localStorage.setItem("dovrin.motion", "reduced");
  }, theme);
  await page.goto(`${url}/index.html?gallery`);
  await page.waitForSelector("[data-section=Buttons]");
  // Let the font load and the layout settle before anything is measured.
  await page.evaluate(() => document.fonts.ready);
  await settle(page, 150);
}

const activeInfo = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return { tag: a?.tagName, text: a?.textContent?.trim(), dialog: a?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null };
  });

/** The browser tests, in order: [name, async (page, { url, artifacts }) => void]. */
export const tests = [
  [
    "without the shell the page runs the demo transport and shows its first screen",
    async (page, { url, artifacts }) => {
      const foreign = [];
      page.on("request", (r) => {
        if (!r.url().startsWith(url)) foreign.push(r.url());
      });
      const response = await page.goto(`${url}/`);
      const csp = response.headers()["content-security-policy"] ?? "";
      check(csp.includes("connect-src ipc: http://ipc.localhost") && csp.includes("'sha256-"), `policy: ${csp}`);
      await page.waitForSelector("[data-screen=connect]");
      check((await page.title()) === "Dovrin", "title");
      const server = await page.inputValue("#connect-server");
      check(server === "100.96.14.2:47000", `server ${server}`);
      const root = await page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        motion: document.documentElement.dataset.motion,
        titlebar: document.documentElement.dataset.titlebar ?? null,
      }));
      check(["light", "dark"].includes(root.theme) && ["full", "reduced"].includes(root.motion), JSON.stringify(root));
      check(root.titlebar === null, "no title-bar insets outside the shell");
      check(foreign.length === 0, `requests outside the page's origin: ${foreign}`);
      await page.screenshot({ path: join(artifacts, "page-demo-start.png") });
    },
  ],
  [
    "before any script runs the page already has its theme's background; the gallery loads only when asked for",
    async (page, { url }) => {
      // The HTML alone, without its style sheet and script: the background follows the system's scheme.
      const bare = await page.context().newPage();
      await bare.route(/\/assets\//, (r) => r.abort());
      for (const [scheme, want] of [["light", "rgb(255, 255, 255)"], ["dark", "rgb(0, 0, 0)"]]) {
        await bare.emulateMedia({ colorScheme: scheme });
        await bare.goto(`${url}/`);
        const bg = await bare.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
        check(bg === want, `${scheme}: html background ${bg}`);
      }
      await bare.close();

      const scripts = [];
      page.on("request", (r) => {
        if (r.resourceType() === "script") scripts.push(new URL(r.url()).pathname);
      });
      await page.goto(`${url}/`);
      await page.waitForSelector("[data-screen=connect]");
      // One entry script with its chunks; the gallery's chunk stays out until it is asked for.
      check(scripts.filter((s) => /^\/assets\/index-[\w-]+\.js$/.test(s)).length === 1, `the page has one entry script: ${scripts}`);
      check(!scripts.some((s) => /\/assets\/Gallery-/.test(s)), `the gallery is not loaded without being asked for: ${scripts}`);
      await page.goto(`${url}/index.html?gallery`);
      await page.waitForSelector("[data-section=Buttons]");
      check(scripts.some((s) => /\/assets\/Gallery-[\w-]+\.js$/.test(s)), `the gallery came as its own script: ${scripts}`);
    },
  ],
  [
    "with the shell's bridge the page pulls the View through the doorbell and says hello",
    async (page, { url }) => {
      // A complete connected View, taken from the demo.
      const demo = await page.context().newPage();
      await demo.goto(`${url}/?auto`);
      await demo.waitForFunction(() => window.__mock?.view().conn.kind === "connected");
      const connected = await demo.evaluate(() => window.__mock.view());
      // The photo scheme belongs to the shell: this stand-in has none.
      for (const u of [...connected.users, ...connected.people]) delete u.avatarPhoto;
      await demo.close();
      await page.addInitScript(installFakeShell, null);
      await page.goto(`${url}/`);
      await page.waitForFunction(() => window.__shellCalls.length >= 1);
      // Nothing published yet: nothing drawn.
      await settle(page, 100);
      check((await page.$("[data-screen]")) === null, "drawn before any View");
      await page.evaluate((v) => window.__ring("state", v), connected);
      await page.waitForSelector("[data-screen=main] [data-testid=server-name]");
      check((await page.textContent("[data-testid=server-name]")) === "Homelab", "server name");
      await page.evaluate((v) => window.__ring("state", { ...v, serverName: "Attic" }), connected);
      await page.waitForFunction(() => document.querySelector("[data-testid=server-name]")?.textContent === "Attic");
      check((await page.title()) === "Dovrin — Attic", "title follows the server's name");
      const calls = await page.evaluate(() => window.__shellCalls);
      const names = calls.map((c) => c.command);
      check(names.filter((n) => n === "hello").length === 1, `hello once: ${names}`);
      const states = calls.filter((c) => c.command === "latest" && c.args.kind === "state").map((c) => c.args.seen);
      check(states[0] === 0 && states.at(-1) === 1, `state pulls by seen: ${states}`);
      check(calls.some((c) => c.command === "latest" && c.args.kind === "levels"), "levels pulled at load");
      const sent = calls.filter((c) => c.command === "dispatch").map((c) => c.args.action.type);
      const wanted = calls.filter((c) => c.command === "dispatch" && c.args.action.type === "levelsWanted").map((c) => c.args.action.wanted);
      check(sent.filter((t) => t === "windowFocus").length === 1 && wanted.join() === "true", `window focus and levels wanted once for the meters: ${sent}`);
    },
  ],
  [
    "gallery screenshots in both themes",
    async (page, { url, artifacts }) => {
      for (const theme of ["light", "dark"]) {
        await openGallery(page, url, theme);
        const got = await page.evaluate(() => document.documentElement.dataset.theme);
        check(got === theme, `theme ${got}`);
        const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        check(bg === (theme === "dark" ? "rgb(0, 0, 0)" : "rgb(255, 255, 255)"), `body ${bg}`);
        await page.evaluate(() => document.fonts.ready);
        await settle(page);
        // The page never scrolls itself; let the gallery grow so the whole of it is in the picture.
        await page.evaluate(() => {
          for (const el of [document.documentElement, document.body, document.getElementById("root"), document.querySelector("[data-testid=gallery]")]) {
            el.style.height = "auto";
            el.style.overflow = "visible";
          }
        });
        await page.screenshot({ path: join(artifacts, `gallery-${theme}.png`), fullPage: true });
      }
      const fonts = await page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family));
      check(fonts.some((f) => f.includes("Host Grotesk Variable")), `fonts ${fonts}`);
    },
  ],
  [
    "switching the theme while a dialog is open recolours it, its scrim and its shadow at once",
    async (page, { url }) => {
      await openGallery(page, url, "light");
      await page.click("[data-testid=open-dialog]");
      await page.waitForSelector("[role=dialog][aria-label=Settings]");
      await settle(page, 200);
      const look = () =>
        page.evaluate(() => {
          const d = document.querySelector("[role=dialog]");
          const s = document.querySelector("[data-scrim]");
          return [getComputedStyle(d).backgroundColor, getComputedStyle(s).backgroundColor, getComputedStyle(d).boxShadow];
        });
      const light = await look();
      await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
      const dark = await look();
      check(light[0] === "rgb(255, 255, 255)" && dark[0] === "rgb(13, 13, 13)", `panel ${light[0]} -> ${dark[0]}`);
      check(light[1] !== dark[1], `scrim ${light[1]} -> ${dark[1]}`);
      check(light[2] !== "none" && dark[2] === "none", `shadow ${light[2]} -> ${dark[2]}`);
    },
  ],
  [
    "two dialogs: Escape closes only the top one and focus returns into the first",
    async (page, { url }) => {
      await openGallery(page, url);
      await page.focus("[data-testid=open-dialog]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=dialog][aria-label=Settings]");
      check((await activeInfo(page)).dialog === "Settings", "focus moves into the dialog");
      await page.focus("[data-testid=open-second]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=dialog][aria-label='Keyboard shortcuts']");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector("[role=dialog][aria-label='Keyboard shortcuts']"));
      check((await page.$("[role=dialog][aria-label=Settings]")) !== null, "the first dialog stays");
      const back = await activeInfo(page);
      check(back.dialog === "Settings" && back.text === "Keyboard shortcuts", `focus after Escape: ${JSON.stringify(back)}`);
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector("[role=dialog]"));
      const end = await activeInfo(page);
      check(end.text === "Open a dialog", `focus returns to the opener: ${JSON.stringify(end)}`);
    },
  ],
  [
    "Tab and Shift+Tab cycle inside a dialog",
    async (page, { url }) => {
      await openGallery(page, url);
      await page.click("[data-testid=open-dialog]");
      await page.waitForSelector("[role=dialog][aria-label=Settings]");
      const seen = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press("Tab");
        seen.push((await activeInfo(page)).tag + ":" + (await activeInfo(page)).text);
      }
      check(seen[0] === "INPUT:" && seen[3] === "INPUT:", `Tab wraps to the first: ${seen}`);
      await page.keyboard.press("Shift+Tab");
      const last = await activeInfo(page);
      check(last.text === "Done" && last.dialog === "Settings", `Shift+Tab from the first goes to the last: ${JSON.stringify(last)}`);
      await page.click("[data-scrim]", { position: { x: 5, y: 5 } });
      await page.waitForFunction(() => !document.querySelector("[role=dialog]"));
    },
  ],
  [
    "a context menu at the bottom-right corner opens above and left, keys move and wrap",
    async (page, { url }) => {
      await page.setViewportSize({ width: 900, height: 600 });
      await openGallery(page, url);
      const area = await page.$("[data-testid=menu-area]");
      await area.scrollIntoViewIfNeeded();
      const box = await area.boundingBox();
      // Inside the area's rounded corner, near the window's bottom-right.
      const x = box.x + box.width - 14;
      const y = Math.min(box.y + box.height - 14, 590);
      check(x > 900 - 220 && y > 600 - 200, `the point ${x},${y} is not near the corner`);
      await page.mouse.click(x, y, { button: "right" });
      await page.waitForSelector("[role=menu]");
      await settle(page, 100);
      const r = await page.evaluate(() => {
        const m = document.querySelector("[role=menu]").getBoundingClientRect();
        return { left: m.left, top: m.top, right: m.right, bottom: m.bottom, w: innerWidth, h: innerHeight };
      });
      check(r.right <= r.w - 8 + 0.5 && r.left >= 8 && r.bottom <= y + 1 && r.top >= 8, `menu placed ${JSON.stringify(r)} for ${x},${y}`);
      check((await activeInfo(page)).text?.startsWith("Reply"), "the first item has focus");
      await page.keyboard.press("ArrowUp");
      check((await activeInfo(page)).text?.startsWith("Delete message"), "Up from the first wraps to the last");
      await page.keyboard.press("Home");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !document.querySelector("[role=menu]"));
      check((await page.textContent("[data-testid=menu-last]")).includes("Copy text"), "the item ran");
      // A menu does not reopen within 250 ms of closing (the rule itself is a unit test).
      await settle(page, 300);
      await page.mouse.click(x, y, { button: "right" });
      await page.waitForSelector("[role=menu]");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector("[role=menu]"));
    },
  ],
  [
    "a slider moved by the mouse commits once; arrow keys commit on each release",
    async (page, { url }) => {
      await openGallery(page, url);
      const slider = await page.$("input.slider");
      await slider.scrollIntoViewIfNeeded();
      const b = await slider.boundingBox();
      await page.mouse.move(b.x + b.width * 0.6, b.y + b.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(b.x + b.width * (0.6 - i * 0.04), b.y + b.height / 2);
      await page.mouse.up();
      const state = () => page.$eval("[data-testid=slider-state]", (e) => ({ changes: +e.dataset.changes, commits: e.dataset.commits }));
      const s1 = await state();
      check(s1.changes >= 5 && s1.commits.split(",").length === 1, `mouse: ${JSON.stringify(s1)}`);
      const fill = await slider.evaluate((e) => e.style.getPropertyValue("--fill"));
      check(fill === `${Number(s1.commits)}%`, `--fill ${fill} for ${s1.commits}`);
      await slider.focus();
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("End");
      const s2 = await state();
      const commits = s2.commits.split(",").map(Number);
      check(commits.length === 4 && commits[1] === commits[0] + 1 && commits[3] === 100, `keys: ${s2.commits}`);
    },
  ],
  [
    "a toolbar is one tab stop; arrows move between enabled buttons and wrap",
    async (page, { url }) => {
      await openGallery(page, url);
      const stops = await page.$$eval("[data-testid=toolbar] button", (bs) => bs.map((b) => b.tabIndex));
      check(stops.filter((t) => t === 0).length === 1 && stops[0] === 0, `tab stops ${stops}`);
      await page.focus("[data-testid=toolbar] button");
      await page.keyboard.press("ArrowLeft");
      check((await page.evaluate(() => document.activeElement.getAttribute("aria-label"))) === "Leave", "Left wraps to the last");
      await page.keyboard.press("ArrowLeft");
      check((await page.evaluate(() => document.activeElement.getAttribute("aria-label"))) === "Camera", "the disabled button is skipped");
      const after = await page.$$eval("[data-testid=toolbar] button", (bs) => bs.map((b) => b.tabIndex));
      check(after[2] === 0 && after.filter((t) => t === 0).length === 1, `the last focused is the tab stop: ${after}`);
    },
  ],
  [
    "under reduced motion a spinner and a meter stand still; under full motion they move",
    async (page, { url }) => {
      await openGallery(page, url);
      await settle(page, 300);
      check((await page.$eval("[data-testid=meter]", (e) => e.style.transform)) === "scaleX(0)", "the meter moved under reduced motion");
      const duration = () => page.$eval("[data-testid=spinner]", (e) => getComputedStyle(e).animationDuration);
      const reduced = await duration();
      check(parseFloat(reduced) < 0.001, `reduced: ${reduced}`);
      await page.click("[role=radiogroup][aria-label=Motion] [data-option=full]");
      await page.waitForFunction(() => document.documentElement.dataset.motion === "full");
      check((await duration()) === "1s", "full motion spins");
      // A meter that follows motion stood still; now it is registered and moves.
      const meter = () => page.$eval("[data-testid=meter]", (e) => e.style.transform);
      const first = await meter();
      await page.waitForFunction((f) => document.querySelector("[data-testid=meter]").style.transform !== f, first);
      check((await page.evaluate(() => localStorage.getItem("dovrin.motion"))) === "full", "the choice is stored");
    },
  ],
  ...appTests,
  ...stageTests,
  ...callTests,
  ...menuTests,
  ...sizeTests,
  ...chatTests,
  ...composerTests,
  ...scrollTests,
  ...textPageTests,
  ...paletteTests,
  ...settingsTests,
  ...voiceTestTests,
  ...lookTests,
];
