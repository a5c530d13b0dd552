// Browser tests of the call screens against the demo server: joining a voice channel, the stage's
// tile sizes for 1, 2, 4, 5 and 9 people, the active speaker's hold, mute and deafen from the call
// controls, and the compact window page. Screenshots go to artifacts/.
import { join } from "node:path";
import { check, steady } from "./harness.mjs";

async function open(page, url, query, prefs = {}, motion = "reduced") {
  await page.addInitScript(([p, m]) => {
    localStorage.setItem("dovrin.motion", m);
    // The browser profile is shared by every test: the stage's preferences start from their defaults.
    const all = { "dovrin.stage.layout": "auto", "dovrin.stage.selfCorner": "br", "dovrin.stage.onlyVideo": false, ...p };
    for (const [k, v] of Object.entries(all)) localStorage.setItem(k, JSON.stringify(v));
  }, [prefs, motion]);
  await page.goto(`${url}/${query}`);
}

/** The even grid, computed here independently of the page. */
function grid(n, W, H, gap = 12, a = 16 / 9) {
  const cands = [];
  for (let c = 1; c <= n; c++) {
    const r = Math.ceil(n / c);
    if (c > 1 && Math.ceil(n / (c - 1)) === r) continue;
    cands.push({ c, r, w: Math.max(0, Math.min((W - (c - 1) * gap) / c, ((H - (r - 1) * gap) / r) * a)) });
  }
  const best = cands.reduce((b, k) => (k.w > b.w ? k : b));
  const fewer = cands.filter((k) => k.r < best.r && k.w >= 0.85 * best.w).sort((x, y) => x.r - y.r || y.w - x.w)[0];
  const { c, r, w } = fewer ?? best;
  const h = w / a;
  const rects = [];
  for (let row = 0; row < r; row++) {
    const k = row < r - 1 ? c : n - c * (r - 1);
    const left = (W - (k * w + (k - 1) * gap)) / 2;
    for (let j = 0; j < k; j++) rects.push({ x: left + j * (w + gap), y: (H - (r * h + (r - 1) * gap)) / 2 + row * (h + gap), w, h });
  }
  return rects;
}

const tiles = (page) =>
  page.evaluate(() => {
    const area = document.querySelector("[data-testid=tile-area]");
    const list = [...area.querySelectorAll("[data-tile]")].map((t) => ({
      key: t.dataset.tile,
      floating: t.dataset.floating === "true",
      hidden: t.dataset.hidden === "true",
      x: parseFloat(t.style.left),
      y: parseFloat(t.style.top),
      w: parseFloat(t.style.width),
      h: parseFloat(t.style.height),
    }));
    return { W: area.clientWidth, H: area.clientHeight, mode: area.dataset.mode, list };
  });

const near = (a, b) => Math.abs(a - b) < 0.6;
const sameRect = (t, r) => near(t.x, r.x) && near(t.y, r.y) && near(t.w, r.w) && near(t.h, r.h);

export const callTests = [
  [
    "joining a voice channel from the rail moves the user, the stage and the voice bar",
    async (page, { url, artifacts }) => {
      await open(page, url, "?auto");
      await page.waitForSelector("[data-testid=stage] [data-person=Orsvik]", { timeout: 10000 });
      check((await page.textContent("[data-testid=stage-channel]")) === "Lobby", "starts in the Lobby");
      await page.click("[data-testid=rail] [data-channel=Gaming]");
      await page.waitForFunction(() => document.querySelector("[data-testid=stage-channel]")?.textContent === "Gaming", null, { timeout: 10000 });
      const gaming = await page.$$eval("[data-members=Gaming] li", (els) => els.map((e) => e.dataset.member));
      check(gaming.includes("Tavrin"), `Gaming members ${gaming}`);
      const lobby = await page.$$eval("[data-members=Lobby] li", (els) => els.map((e) => e.dataset.member));
      check(!lobby.includes("Tavrin"), `Lobby members ${lobby}`);
      const bar = await page.getAttribute("[data-testid=voice-bar] button", "aria-label");
      check(/^In the call in Gaming, \d+ (person|people)/.test(bar), `voice bar ${bar}`);
      await page.screenshot({ path: join(artifacts, "call-joined-gaming.png") });
    },
  ],
  [
    "the stage lays out 1, 2, 4, 5 and 9 people with the grid's tile sizes",
    async (page, { url, artifacts }) => {
      for (const n of [1, 2, 4, 5, 9]) {
        await open(page, url, `?auto&people=${n}&nophotos&cams=`);
        await page.waitForFunction((k) => document.querySelectorAll("[data-testid=tile-area] [data-tile]").length === k, n, { timeout: 10000 });
        // The tiles follow the area's size one render after it is measured: read them once they hold still.
        const t = await steady(page, () => tiles(page));
        check(t.mode === "grid", `${n}: mode ${t.mode}`);
        if (n === 2) {
          const other = t.list.find((x) => !x.floating);
          const self = t.list.find((x) => x.floating);
          check(self && sameRect(other, grid(1, t.W, t.H)[0]), `2: the other fills the grid ${JSON.stringify(t)}`);
          const w = Math.min(300, Math.max(140, 0.22 * t.W));
          const want = { x: t.W - w - 12, y: t.H - (w * 9) / 16 - 12, w, h: (w * 9) / 16 };
          check(sameRect(self, want), `2: self view at the bottom right ${JSON.stringify(self)} ${JSON.stringify(want)}`);
        } else {
          const want = grid(n, t.W, t.H);
          t.list.forEach((x, i) => check(sameRect(x, want[i]), `${n}: tile ${i} ${JSON.stringify(x)} want ${JSON.stringify(want[i])}`));
        }
        if (n === 1) check((await page.$("[data-testid=empty-room]")) !== null, "the empty-room hint");
        await page.screenshot({ path: join(artifacts, `stage-${n}-people.png`) });
      }
    },
  ],
  [
    "dragging the self view of a one-to-one call to the top left keeps it there",
    async (page, { url }) => {
      await open(page, url, "?auto&people=2&cams=");
      await page.waitForSelector("[data-tile][data-floating]", { timeout: 10000 });
      const box = await page.locator("[data-tile][data-floating]").boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x - 400, box.y - 300, { steps: 8 });
      await page.mouse.up();
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("dovrin.stage.selfCorner")) === "tl", null, { timeout: 10000 });
      await page.waitForFunction(() => {
        const t = document.querySelector("[data-tile][data-floating]");
        return t.style.left === "12px" && t.style.top === "12px" && !t.style.transform;
      }, null, { timeout: 10000 });
    },
  ],
  [
    "speaker layout: the focus follows the active speaker, changing at most every 1.5 s",
    async (page, { url, artifacts }) => {
      await open(page, url, "?auto&people=5&cams=", { "dovrin.stage.layout": "speaker" });
      await page.waitForSelector("[data-testid=tile-area][data-mode=focus]", { timeout: 10000 });
      // Each change is stamped inside the page as it lands in the DOM: polling from outside would add
      // its own timer jitter to the gaps under load.
      const changes = await page.evaluate(
        () =>
          new Promise((done) => {
            const area = document.querySelector("[data-testid=tile-area]");
            let last = area.dataset.active ?? null;
            const seen = [{ at: performance.now(), id: last, focus: area.dataset.focus, initial: true }];
            const watch = new MutationObserver(() => {
              const now = area.dataset.active ?? null;
              if (now === last) return;
              seen.push({ at: performance.now(), id: now, focus: area.dataset.focus });
              last = now;
            });
            watch.observe(area, { attributes: true, attributeFilter: ["data-active", "data-focus"] });
            setTimeout(() => {
              watch.disconnect();
              done(seen);
            }, 9000);
          }),
      );
      check(changes.some((c) => c.id !== null), `someone became the active speaker: ${JSON.stringify(changes)}`);
      for (const c of changes) if (c.id !== null) check(c.focus === c.id, `focus follows the speaker ${JSON.stringify(c)}`);
      for (let i = 2; i < changes.length; i++) {
        const gap = changes[i].at - changes[i - 1].at;
        check(gap >= 1450, `changes ${Math.round(gap)} ms apart: ${JSON.stringify(changes)}`);
      }
      await page.screenshot({ path: join(artifacts, "stage-speaker.png") });
    },
  ],
  [
    "mute and deafen from the call controls show after the next View",
    async (page, { url, artifacts }) => {
      await open(page, url, "?auto&cams=");
      await page.waitForSelector("[data-testid=call-controls]", { timeout: 10000 });
      await page.click("[data-testid=mic-button]");
      await page.waitForSelector("[data-testid=mic-button][aria-pressed=true][aria-label='Unmute microphone']", { timeout: 10000 });
      check((await page.textContent("[data-testid=user-status]")) === "Muted", "user panel says Muted");
      check((await page.$("[data-member=Tavrin] [aria-label='You are muted']")) !== null, "the rail's own row is crossed out");
      check((await page.$("[data-person=Tavrin][aria-label='Tavrin (you), muted']")) !== null, "the own tile says muted");
      await page.click("[data-testid=call-controls] [aria-label=Deafen]");
      await page.waitForSelector("[data-testid=call-controls] [aria-label=Undeafen][aria-pressed=true]", { timeout: 10000 });
      check((await page.textContent("[data-testid=user-status]")) === "Deafened", "user panel says Deafened");
      check((await page.$("[data-tile='1'][aria-label='Tavrin (you), deafened']")) !== null, "the own tile says deafened");
      await page.screenshot({ path: join(artifacts, "call-deafened.png") });
      await page.click("[data-testid=call-controls] [aria-label=Undeafen]");
      // Undeafening returns to the mute state from before.
      await page.waitForSelector("[data-testid=mic-button][aria-pressed=true]", { timeout: 10000 });
      await page.waitForFunction(() => document.querySelector("[data-testid=user-status]")?.textContent === "Muted", null, { timeout: 10000 });
      await page.click("[data-testid=mic-button]");
      await page.waitForSelector("[data-testid=mic-button][aria-pressed=false]", { timeout: 10000 });
      await page.waitForSelector("[data-person=Tavrin][aria-label='Tavrin (you)']", { timeout: 10000 });
    },
  ],
  [
    "the compact page shows one person with the bar of call controls",
    async (page, { url, artifacts }) => {
      await page.setViewportSize({ width: 340, height: 250 });
      await open(page, url, "?window=compact&auto&cams=");
      await page.waitForSelector("[data-testid=compact-page]", { timeout: 10000 });
      await page.waitForFunction(() => document.querySelector("[data-testid=compact-channel]")?.textContent === "Lobby", null, { timeout: 10000 });
      await page.waitForSelector("[data-featured]", { timeout: 10000 });
      await page.click("[data-testid=compact-page] [aria-label=Mute]");
      await page.waitForSelector("[data-testid=compact-page] [aria-label=Unmute][aria-pressed=true]", { timeout: 10000 });
      await page.keyboard.press("Control+Shift+M");
      await page.waitForSelector("[data-testid=compact-page] [aria-label=Mute]", { timeout: 10000 });
      // M alone does nothing unless its preference is on.
      await page.keyboard.press("m");
      await page.waitForTimeout(150);
      check((await page.$("[data-testid=compact-page] [aria-label=Mute]")) !== null, "bare M ignored");
      await page.screenshot({ path: join(artifacts, "compact-page.png") });
      await page.click("[data-testid=compact-page] [aria-label='Leave channel']");
      await page.waitForFunction(() => !location.search.includes("window=compact"), null, { timeout: 10000 });
    },
  ],
];
