// Browser tests of the page's video side inside a stand-in for the desktop shell: native camera
// tiles and their layout messages, the shell's notes, the pop-out placeholder and the screen window.
import { check } from "./harness.mjs";
import { installFakeShell } from "./fake-shell.mjs";
import { openh264Messages } from "./openh264-frames.mjs";

/** A connected View from the demo, with `change` applied; photos dropped (the stand-in has no photo scheme). */
async function connectedView(page, url, change = {}) {
  const demo = await page.context().newPage();
  await demo.goto(`${url}/?auto`);
  await demo.waitForFunction(() => window.__mock?.view().conn.kind === "connected");
  const v = await demo.evaluate(() => window.__mock.view());
  await demo.close();
  for (const u of [...v.users, ...v.people]) delete u.avatarPhoto;
  return { ...v, ...change };
}

/** Opens the page in the stand-in shell as window `label` showing View `view`. */
async function openInShell(page, url, view, label = "main") {
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  await page.addInitScript(installFakeShell, { view, label });
  // The addresses the shell opens its windows on (desktop/video/windows.cpp).
  await page.goto(label === "main" ? `${url}/` : label === "screen" ? `${url}/screen.html?window=screen` : `${url}/?window=${label}`);
}

const callsOf = (page, command) => page.evaluate((c) => window.__shellCalls.filter((x) => x.command === c).map((x) => x.args), command);
const dispatched = (page, type) => page.evaluate((t) => window.__shellCalls.filter((x) => x.command === "dispatch" && x.args.action.type === t).map((x) => x.args.action), type);

export const shellVideoTests = [
  [
    "native camera tiles send their places once and nothing while still; a note shows the picture or sends the tile back to the page's decoder, and so does watching a share",
    async (page, { url }) => {
      const view = await connectedView(page, url, { nativeVideo: true, nativeVideoSupported: true });
      const cams = view.users.filter((u) => u.camera !== null && u.channelId === view.channel).map((u) => u.id);
      check(cams.length === 2, `two cameras in the demo's call: ${cams}`);
      await openInShell(page, url, view);
      await page.waitForFunction((n) => document.querySelectorAll("[data-camera][data-path=native]").length === n, cams.length, { timeout: 10000 });
      await page.waitForFunction(() => document.documentElement.classList.contains("native-video"), null, { timeout: 10000 });
      // The layers lie under the page: the page's own background gives way to them, the root's
      // early paint included.
      const bgs = await page.evaluate(() =>
        [document.documentElement, document.body, document.querySelector("[data-screen]")].map((el) => getComputedStyle(el).backgroundColor),
      );
      check(bgs.every((b) => b === "rgba(0, 0, 0, 0)"), `page backgrounds ${bgs}`);
      const tileBg = await page.$eval(`[data-tile="${cams[0]}"]`, (el) => getComputedStyle(el).backgroundColor);
      check(tileBg === "rgba(0, 0, 0, 0)", `native tile background ${tileBg}`);
      const layouts = await callsOf(page, "native_video_layout");
      const placed = new Set(layouts.flatMap((l) => l.layout.place.map((p) => p.user)));
      check(cams.every((u) => placed.has(u)), `placed ${[...placed]}`);
      check(Array.isArray(layouts[0].layout.bg) && layouts[0].layout.bg.length === 3, `first layout ${JSON.stringify(layouts[0])}`);
      check(layouts.filter((l) => l.layout.bg !== null).length === 1, "the background goes once");
      const p = layouts[0].layout.place[0];
      check(p.rect.w > 0 && p.clip.w > 0 && p.fit === "cover" && p.mirror === false, `place ${JSON.stringify(p)}`);
      check((await callsOf(page, "video_cameras")).every((a) => a.users.length === 0), "native tiles subscribe to no camera frames");
      const asked = (await dispatched(page, "requestCameraKeyframe")).map((a) => a.userId);
      check(cams.every((u) => asked.includes(u)), `key frames asked for ${asked}`);

      // Still: once the watch after the last move is over, passes find nothing to send. The count
      // must hold over 60 animation frames in a row, at least a second at the page's frame rate and
      // longer on a starved page; a sender that kept sending never settles and fails at the bound.
      const settled = await page
        .waitForFunction(
          () => {
            const n = window.__shellCalls.filter((c) => c.command === "native_video_layout").length;
            const s = (window.__layoutsStill ??= { n, frames: 0, changes: 0 });
            if (n === s.n) s.frames++;
            else Object.assign(s, { n, frames: 0, changes: s.changes + 1 });
            return s.frames >= 60;
          },
          null,
          { polling: "raf", timeout: 30000 },
        )
        .then(
          () => true,
          () => false,
        );
      check(settled, `layout messages while still: ${JSON.stringify(await page.evaluate(() => window.__layoutsStill))}`);

      await page.evaluate((u) => window.__emit("nativeVideo", { user: u, shown: true }, true), cams[0]);
      await page.waitForSelector(`[data-camera="${cams[0]}"][data-shown][data-path=native]`, { timeout: 10000 });
      // A note sent to every window is not for this page.
      await page.evaluate((u) => window.__emit("nativeVideo", { user: u, shown: false }, false), cams[1]);
      await page.evaluate((u) => window.__emit("nativeVideo", { user: u, shown: false }, true), cams[1]);
      await page.waitForSelector(`[data-camera="${cams[1]}"][data-path=web] canvas`, { timeout: 10000 });
      await page.waitForFunction((u) => window.__shellCalls.some((c) => c.command === "video_cameras" && c.args.users.includes(u)), cams[1], { timeout: 10000 });
      await page.waitForFunction(
        (u) => window.__shellCalls.some((c) => c.command === "native_video_layout" && c.args.layout.remove.includes(u)),
        cams[1],
        { timeout: 10000 },
      );
      check((await page.$(`[data-camera="${cams[0]}"][data-path=native]`)) !== null, "the other tile stays native");

      // Watching a share, which the page draws itself: the cameras come back to the page's decoder too,
      // so that no native tile under the page makes the view composite every drawing of the share.
      const halvo = view.users.find((u) => u.name === "Halvo").id;
      await page.evaluate((v) => window.__ring("state", v), { ...view, watching: halvo });
      await page.waitForFunction(
        () => document.querySelectorAll("[data-camera][data-path=native]").length === 0 && document.querySelectorAll("[data-camera][data-path=web]").length > 0,
        null,
        { timeout: 10000 },
      );
      await page.waitForFunction(
        (u) => window.__shellCalls.some((c) => c.command === "native_video_layout" && c.args.layout.remove.includes(u)),
        cams[0],
        { timeout: 10000 },
      );
    },
  ],
  [
    "native video stays off without the shell's support and in the compact window: the page subscribes to the cameras and decodes them",
    async (page, { url }) => {
      const compact = await page.context().newPage();
      const base = await connectedView(compact, url, { nativeVideo: true, nativeVideoSupported: true });
      // Nobody speaks and every other person has a camera: the featured person shows one.
      const users = base.users.map((u) => ({ ...u, speaking: false, camera: u.isMe ? null : "sd", cameraPaused: false }));
      await openInShell(compact, url, { ...base, users }, "compact");
      await compact.waitForSelector("[data-role=compact] [data-featured] [data-camera]", { timeout: 10000 });
      check((await compact.getAttribute("[data-featured] [data-camera]", "data-path")) === "web", "the compact page decodes in the page");
      check((await callsOf(compact, "native_video_layout")).length === 0, "no layout from the compact page");
      await compact.close();

      const view = await connectedView(page, url, { nativeVideo: true, nativeVideoSupported: false });
      await openInShell(page, url, view);
      await page.waitForFunction(() => document.querySelectorAll("[data-camera][data-path=web]").length === 2, null, { timeout: 10000 });
      check((await callsOf(page, "native_video_layout")).length === 0, "no layout without support");
      // A tile subscribes once its intersection observer has seen it in view, a frame or more after
      // it is drawn.
      await page
        .waitForFunction(() => window.__shellCalls.filter((c) => c.command === "video_cameras").at(-1)?.args.users.length === 2, null, { timeout: 10000 })
        .catch(async () => check(false, `camera subscriptions ${JSON.stringify(await callsOf(page, "video_cameras"))}`));
      check((await callsOf(page, "video_frames")).length === 1, "one channel per page");
    },
  ],
  [
    "while the screen window is open the stage holds a placeholder whose Bring it back closes that window",
    async (page, { url }) => {
      const demoView = await connectedView(page, url);
      const halvo = demoView.users.find((u) => u.name === "Halvo").id;
      await openInShell(page, url, { ...demoView, watching: halvo });
      await page.waitForSelector("[data-tile=screen] [data-screen-view=full]", { timeout: 10000 });
      check((await page.$("[data-tile=screen] [aria-label='Pop out into its own window']")) !== null, "pop-out offered in the shell");
      await page.click("[data-tile=screen] [aria-label='Pop out into its own window']");
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "pop_out_screen"), null, { timeout: 10000 });
      await page.evaluate(() => window.__emit("screenPopout", true));
      await page.waitForSelector("[data-tile=screen] >> text=Showing in its own window", { timeout: 10000 });
      check((await page.$("[data-tile=screen] canvas")) === null, "no picture while popped out");
      await page.click("[data-tile=screen] >> text=Bring it back");
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "__window_close" && c.args.label === "screen"), null, { timeout: 10000 });
      await page.evaluate(() => window.__emit("screenPopout", false));
      await page.waitForSelector("[data-tile=screen] [data-screen-view=full]", { timeout: 10000 });
    },
  ],
  [
    "the screen window shows the watched screen in its pop-out form from a document of its own, without the main window's scripts, and closes itself when watching ends",
    async (page, { url }) => {
      const demoView = await connectedView(page, url);
      const halvo = demoView.users.find((u) => u.name === "Halvo").id;
      const watchingView = { ...demoView, watching: halvo };
      // Outside the shell the document hands over to the shared entry's screen page and the demo.
      const bare = await page.context().newPage();
      await bare.goto(`${url}/screen.html`);
      await bare.waitForURL(/\/index\.html\?window=screen$/, { timeout: 10000 });
      await bare.waitForSelector("[data-role=screen]", { timeout: 10000 });
      await bare.close();
      const scripts = [];
      page.on("request", (r) => {
        if (r.resourceType() === "script") scripts.push(new URL(r.url()).pathname.replace(/^\/assets\//, "").replace(/-[\w-]+\.js$/, ""));
      });
      await openInShell(page, url, watchingView, "screen");
      await page.waitForSelector("[data-role=screen] [data-screen-view=popout]", { timeout: 10000 });
      // Its own entry, the chunk both documents share and the picture's; neither the main window's
      // entry nor the parts that page fetches after its first drawing.
      check(scripts.includes("screen") && scripts.includes("ScreenView"), `the screen window's scripts: ${scripts}`);
      const foreign = scripts.filter((s) => ["index", "MainPage", "CallStage", "SettingsDialog", "CommandPalette", "transport"].includes(s));
      check(foreign.length === 0, `scripts of the main window's page loaded: ${foreign}`);
      check((await page.textContent("[data-testid=screen-title]")) === "Halvo's screen · 30 fps", "title");
      check((await page.$("[aria-label='Pop out into its own window']")) === null, "no pop-out inside the pop-out");
      await page.waitForSelector("text=Waiting for the picture…");
      // The view opens the channel and asks for a key frame in an effect after it is drawn.
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "dispatch" && c.args.action.type === "requestKeyframe"), null, { timeout: 10000 });
      const frames = await callsOf(page, "video_frames");
      check(frames.length === 1 && frames[0].onFrame.__channel >= 1, `channel ${JSON.stringify(frames)}`);
      check((await dispatched(page, "requestKeyframe")).length >= 1, "a key frame asked for");
      check((await callsOf(page, "__window_close")).length === 0, "open while watching");
      await page.evaluate((v) => window.__ring("state", { ...v, watching: null }), watchingView);
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "__window_close" && c.args.label === "screen"), null, { timeout: 10000 });
      check((await page.$("[data-screen-view]")) === null, "empty once nothing is watched");
    },
  ],
  [
    "sixty frames from OpenH264 sent at 30 a second reach a camera tile over the shell's channel and are all decoded: drawn, or overtaken by a later picture, the last one drawn",
    async (page, { url }) => {
      const base = await connectedView(page, url);
      const quenra = base.users.find((u) => u.name === "Quenra").id;
      const users = base.users.map((u) => ({ ...u, camera: u.id === quenra ? "sd" : null }));
      await openInShell(page, url, { ...base, users });
      await page.waitForFunction(
        (u) => window.__shellCalls.some((c) => c.command === "video_cameras" && c.args.users.includes(u)) && Object.keys(window.__channels).length === 1,
        quenra,
        { timeout: 10000 },
      );
      const messages = openh264Messages(quenra).map((m) => [...m]);
      await page.evaluate(async (all) => {
        const send = Object.values(window.__channels)[0];
        for (const m of all) {
          send(new Uint8Array(m).buffer);
          await new Promise((r) => setTimeout(r, 33));
        }
      }, messages);
      // Nothing waits to be drawn once the drawn and the overtaken make sixty.
      await page.waitForFunction(
        () => {
          const c = document.querySelector("[data-camera] canvas");
          return Number(c?.dataset.pictures ?? 0) + Number(c?.dataset.overtaken ?? 0) === 60;
        },
        null,
        { timeout: 10000 },
      );
      const size = await page.$eval("[data-camera] canvas", (c) => [c.width, c.height]);
      check(size.join() === "320,180", `picture size ${size}`);
    },
  ],
];
