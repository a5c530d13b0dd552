// Browser tests of level meters drawn by the shell: inside a stand-in for the desktop shell that says
// it draws meters, the page hands each meter's place over and stops drawing it; a menu over a meter,
// or a shell that refuses, gives the meter back to the page.
import { check } from "./harness.mjs";
import { installFakeShell } from "./fake-shell.mjs";

/** A connected View of the demo's call, nobody's camera on, with user `speaker` speaking. */
export async function callView(page, url, people = 3) {
  const demo = await page.context().newPage();
  await demo.goto(`${url}/?auto&people=${people}&cams=`);
  await demo.waitForFunction(() => window.__mock?.view().conn.kind === "connected" && window.__mock.view().channel !== null);
  const v = await demo.evaluate(() => window.__mock.view());
  await demo.close();
  for (const u of [...v.users, ...v.people]) delete u.avatarPhoto;
  const others = v.users.filter((u) => u.channelId === v.channel && !u.isMe);
  const speaker = others[0].id;
  return { view: { ...v, users: v.users.map((u) => ({ ...u, speaking: u.id === speaker, camera: null })) }, speaker };
}

export async function openInShell(page, url, view, shell) {
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "full"));
  await page.addInitScript(installFakeShell, { view, label: "main", ...shell });
  await page.goto(`${url}/`);
  await page.waitForSelector("[data-testid=tile-area] [data-ring=level]", { timeout: 10000 });
}

const meterCalls = (page) => page.evaluate(() => window.__shellCalls.filter((c) => c.command === "native_meters").map((c) => c.args.meters));
const lastWanted = (page) =>
  page.evaluate(() => window.__shellCalls.filter((c) => c.command === "dispatch" && c.args.action.type === "levelsWanted").at(-1)?.args.action.wanted);
// Whether any pixel of the canvas `selector` (in `scope`) is drawn.
const drawnCanvases = (page, selector) =>
  page.$$eval(selector, (els) =>
    els.map((c) => {
      const ctx = c.getContext("2d");
      return ctx !== null && c.width > 0 && ctx.getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0);
    }),
  );
const ringLevels = (page, speaker, db) =>
  page.evaluate(
    ([id, level]) => window.__ring("levels", { preDb: level, postDb: level, postFrameDb: level, transmitting: true, speakers: [[id, level]] }),
    [speaker, db],
  );

export const shellMeterTests = [
  [
    "a shell that draws meters gets every meter's place and the page stops drawing them and asking for levels; a menu over a meter gives it back to the page",
    async (page, { url }) => {
      const { view, speaker } = await callView(page, url);
      await openInShell(page, url, view, { nativeMeters: true });
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "native_meters" && c.args.meters.length > 0), null, { timeout: 10000 });
      // Every meter of the call view goes to the shell once it has settled: nothing is left with the page.
      await page.waitForFunction(
        () => {
          const last = window.__shellCalls.filter((c) => c.command === "native_meters").at(-1)?.args.meters ?? [];
          const kinds = new Set(last.map((m) => m.kind));
          return ["ring", "bars", "mic", "halo"].every((k) => kinds.has(k));
        },
        null,
        { timeout: 10000 },
      ).catch(async () => check(false, `the last set ${JSON.stringify((await meterCalls(page)).map((l) => l.map((m) => m.kind)))}`));
      const sets = await meterCalls(page);
      const meters = sets.at(-1);
      const rings = meters.filter((m) => m.kind === "ring");
      const onPage = (await page.$$("[data-ring=level]")).length;
      check(rings.length === onPage, `${rings.length} rings sent of ${onPage}`);
      const speakerRing = rings.find((m) => m.user === speaker);
      check(speakerRing && speakerRing.box.w > 0 && speakerRing.clip.w > 0 && speakerRing.size > 0 && speakerRing.radius > 0, `the speaker's ring ${JSON.stringify(speakerRing)}`);
      check(speakerRing.live.length === 3 && speakerRing.live.every((c) => c >= 0 && c <= 1), `live colour ${speakerRing.live}`);
      const mic = meters.find((m) => m.kind === "mic");
      check(mic.user === null && mic.track.length === 3 && mic.text.length === 3 && mic.size > 0, `mic ${JSON.stringify(mic)}`);
      const halo = meters.find((m) => m.kind === "halo");
      check(halo.pulsing === true, "the channel's halo pulses while someone speaks");
      // The halo lies behind the channel's icon: it sends the icon's shape for the shell to leave out.
      const hole = halo.hole;
      check(
        hole && hole.alpha.length === hole.w * hole.h && hole.alpha.some((a) => a > 128) && hole.alpha.some((a) => a === 0) &&
          hole.box.x >= halo.box.x && hole.box.x + hole.box.w <= halo.box.x + halo.box.w && hole.box.y >= halo.box.y && hole.box.y + hole.box.h <= halo.box.y + halo.box.h,
        `the halo's hole ${JSON.stringify(hole && { ...hole, alpha: hole.alpha.length })} in ${JSON.stringify(halo.box)}`,
      );
      check(new Set(meters.map((m) => m.id)).size === meters.length, "ids are unique");

      // The page no longer draws them while levels come: canvases clear, no levels wanted.
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "dispatch" && c.args.action.type === "levelsWanted"), null, { timeout: 10000 });
      await page.waitForFunction(() => window.__shellCalls.filter((c) => c.command === "dispatch" && c.args.action.type === "levelsWanted").at(-1)?.args.action.wanted === false, null, { timeout: 10000 });
      for (let i = 0; i < 10; i++) await ringLevels(page, speaker, -12 - i);
      const cleared = await page
        .waitForFunction(
          () => [...document.querySelectorAll("[data-ring=level], [data-bars], [data-mic-ring]")].every((c) => !c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0)),
          null,
          { timeout: 10000 },
        )
        .then(() => true, () => false);
      for (const selector of ["[data-ring=level]", "[data-bars]", "[data-mic-ring]"]) {
        const drawn = await drawnCanvases(page, selector);
        check(cleared && drawn.every((d) => !d), `the page's meter canvases stay clear: ${selector} ${drawn}`);
      }
      check((await lastWanted(page)) === false, "no levels wanted while the shell draws every meter");
      // Once the page has settled (its entry motion over), levels move nothing the page sends.
      const settled = () =>
        page
          .waitForFunction(
            () => {
              const n = window.__shellCalls.filter((c) => c.command === "native_meters").length;
              const s = (window.__metersStill ??= { n, frames: 0 });
              if (n === s.n) s.frames++;
              else Object.assign(s, { n, frames: 0 });
              return s.frames >= 60;
            },
            null,
            { polling: "raf", timeout: 30000 },
          )
          .then(() => true, () => false);
      check(await settled(), "the meters' places settle");
      const still = (await meterCalls(page)).length;
      for (let i = 0; i < 10; i++) await ringLevels(page, speaker, -30 + i);
      await page.evaluate(() => delete window.__metersStill);
      check((await settled()) && (await meterCalls(page)).length === still, "nothing is sent while levels come and nothing else moves");

      // A tile's menu opens over the page: the meters under it go back to the page, which draws them
      // and wants levels again; closed, they return to the shell.
      const tile = await page.$(`[data-tile="${speaker}"]`);
      const box = await tile.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: "right" });
      await page.waitForSelector("[role=menu][data-floating]", { timeout: 10000 });
      const menuBox = await page.$eval("[role=menu]", (el) => {
        const r = el.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
      });
      await page.waitForFunction(() => window.__shellCalls.filter((c) => c.command === "dispatch" && c.args.action.type === "levelsWanted").at(-1)?.args.action.wanted === true, null, { timeout: 10000 });
      const withMenu = (await meterCalls(page)).at(-1);
      const under = (m) => m.clip.x < menuBox.x + menuBox.w && menuBox.x < m.clip.x + m.clip.w && m.clip.y < menuBox.y + menuBox.h && menuBox.y < m.clip.y + m.clip.h;
      check(withMenu.length < meters.length, `${withMenu.length} of ${meters.length} meters stay with the shell under the menu`);
      check(!withMenu.some(under), `no meter under the menu stays with the shell: ${JSON.stringify(withMenu.filter(under))}`);
      await ringLevels(page, speaker, -6);
      await page.waitForFunction(() => [...document.querySelectorAll("[data-ring=level]")].some((c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0)), null, { timeout: 10000 });
      await page.keyboard.press("Escape");
      await page.waitForFunction((n) => window.__shellCalls.filter((c) => c.command === "native_meters").at(-1)?.args.meters.length === n, meters.length, { timeout: 10000 });
      await page.waitForFunction(() => window.__shellCalls.filter((c) => c.command === "dispatch" && c.args.action.type === "levelsWanted").at(-1)?.args.action.wanted === false, null, { timeout: 10000 });
    },
  ],
  [
    "a small tile's name tag lies over its avatar's rings, so the shell leaves the tag's box out of them",
    async (page, { url }) => {
      const { view } = await callView(page, url, 8);
      // Every person speaking, in tiles small enough that the rings at their largest reach the tags.
      const speaking = { ...view, users: view.users.map((u) => ({ ...u, speaking: u.channelId === view.channel })) };
      await page.setViewportSize({ width: 900, height: 600 });
      await openInShell(page, url, speaking, { nativeMeters: true });
      // The tiles rise into place as they mount: their boxes and the shell's last set are read together,
      // until the set holds the rings and bars where the page now draws them.
      const settled = await page
        .waitForFunction(
          (tol) => {
            const box = (el) => {
              const r = el.getBoundingClientRect();
              return { x: r.left, y: r.top, w: r.width, h: r.height };
            };
            const tiles = [...document.querySelectorAll("[data-tile]")].map((t) => {
              const tag = t.querySelector("[data-nametag]");
              const bars = tag.querySelector("[data-bars]");
              return { user: Number(t.dataset.tile), tag: box(tag), ring: box(t.querySelector("[data-ring=level]")), bars: bars && box(bars) };
            });
            const hits = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
            const reached = tiles.filter((t) => hits(t.ring, t.tag));
            const last = window.__shellCalls.filter((c) => c.command === "native_meters").at(-1)?.args.meters ?? [];
            const near = (a, b) => ["x", "y", "w", "h"].every((k) => Math.abs(a[k] - b[k]) < tol);
            const placed = reached.every(
              (t) => last.some((m) => m.kind === "ring" && near(m.box, t.ring)) && (t.bars === null || last.some((m) => m.kind === "bars" && near(m.box, t.bars))),
            );
            return reached.length > 0 && placed && { tiles, reached, last };
          },
          0.02,
          { timeout: 10000 },
        )
        .then((handle) => handle.jsonValue(), () => null);
      const hits = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
      const near = (a, b) => ["x", "y", "w", "h"].every((k) => Math.abs(a[k] - b[k]) < 0.02);
      if (settled === null) {
        check(false, `some tile's rings reach its tag, and the shell's last set places them: ${JSON.stringify({ last: (await meterCalls(page)).at(-1) })}`);
        return;
      }
      const { tiles, reached, last } = settled;
      // The page's boxes are sent rounded to hundredths.
      const coveredRight = (meters) =>
        reached.every((t) => {
          const ring = meters.find((m) => m.kind === "ring" && near(m.box, t.ring));
          const bars = t.bars && meters.find((m) => m.kind === "bars" && near(m.box, t.bars));
          const ownBars = t.bars === null || (bars && !(bars.covers ?? []).some((c) => near(c.box, t.tag)));
          return ring?.covers?.some((c) => near(c.box, t.tag) && c.radius > 0) && ownBars;
        });
      check(coveredRight(last), `each reached ring carries its tag as a cover, the tag's own bars do not: ${JSON.stringify({ reached, last: last.filter((m) => m.kind !== "halo") })}`);
      // A ring whose rings stay clear of every tag carries no cover.
      for (const m of last.filter((m) => m.kind === "ring" && !tiles.some((t) => hits(m.clip, t.tag))))
        check(!m.covers, `a ring clear of the tags has no covers: ${JSON.stringify(m)}`);
    },
  ],
  [
    "the page draws its meters itself where the shell refuses them or cannot draw them",
    async (page, { url }) => {
      const { view, speaker } = await callView(page, url);
      await openInShell(page, url, view, { nativeMeters: true, refuse: ["native_meters"] });
      await page.waitForFunction(() => window.__shellCalls.some((c) => c.command === "native_meters"), null, { timeout: 10000 });
      await ringLevels(page, speaker, -6);
      await page.waitForFunction(() => [...document.querySelectorAll("[data-ring=level]")].some((c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0)), null, { timeout: 10000 });
      check((await lastWanted(page)) === true, "levels wanted by the page's own meters");
      const tries = (await meterCalls(page)).length;
      await ringLevels(page, speaker, -9);
      await page.waitForTimeout(500);
      check((await meterCalls(page)).length === tries, "a refusal is not retried");

      const other = await page.context().newPage();
      await openInShell(other, url, view, {});
      await ringLevels(other, speaker, -6);
      await other.waitForFunction(() => [...document.querySelectorAll("[data-ring=level]")].some((c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0)), null, { timeout: 10000 });
      check((await meterCalls(other)).length === 0, "no meters offered to a shell that does not draw them");
      await other.close();
    },
  ],
];
