// Browser tests of how things are drawn: stale avatars, the connection banner and the user panel
// while reconnecting, the name tags of small tiles, focus rings and error borders, the Connect
// button's band under reduced motion, and the edge of the light avatar textures.
import { join } from "node:path";
import { check, steady } from "./harness.mjs";
import { SIZES, openSized } from "./menu-tests.mjs";

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const box = (el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
};

export const lookTests = [
  [
    "while reconnecting: avatars at 45 %, the banner clear of the stage's title, the user panel's status whole",
    async (page, { url, artifacts }) => {
      for (const size of SIZES) {
        const at = `${size[0]}×${size[1]}`;
        await openSized(page, url, "?auto&people=4", size);
        await page.waitForSelector("[data-testid=tile-area] [data-person]", { timeout: 10000 });
        await page.evaluate(() => window.__mock.drop());
        await page.waitForSelector("[data-testid=connection-banner]", { timeout: 10000 });
        await page.waitForSelector("[data-stale]");
        await page.waitForTimeout(400);
        await page.screenshot({ path: join(artifacts, `reconnecting-${size[0]}x${size[1]}.png`) });
        const seen = await page.evaluate(() => {
          const r = (el) => {
            const b = el.getBoundingClientRect();
            return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
          };
          const status = document.querySelector("[data-testid=user-status]");
          return {
            opacities: [...document.querySelectorAll("[data-avatar]")].map((a) => getComputedStyle(a).opacity),
            banner: r(document.querySelector("[data-testid=connection-banner]")),
            title: r(document.querySelector("[data-testid=stage-channel]")),
            status: status && { text: status.textContent, cut: status.scrollWidth > status.clientWidth },
          };
        });
        check(seen.opacities.length > 0 && seen.opacities.every((o) => o === "0.45"), `${at}: avatar opacities ${seen.opacities}`);
        check(!overlap(seen.banner, seen.title), `${at}: the banner ${JSON.stringify(seen.banner)} covers the title ${JSON.stringify(seen.title)}`);
        if (size[0] >= 768) check(seen.status.text === "Reconnecting…" && !seen.status.cut, `${at}: status ${JSON.stringify(seen.status)}`);
      }
    },
  ],
  [
    "the user panel's level ring at its fullest stays clear of the name and the status",
    async (page, { url, artifacts }) => {
      await openSized(page, url, "?auto&people=4", [1280, 800]);
      await page.waitForSelector("[data-testid=user-panel] [data-avatar]", { timeout: 10000 });
      await page.locator("[data-testid=user-panel]").screenshot({ path: join(artifacts, "user-panel.png") });
      const gap = await page.evaluate(() => {
        const panel = document.querySelector("[data-testid=user-panel]");
        const avatar = panel.querySelector("[data-avatar]").getBoundingClientRect();
        const status = panel.querySelector("[data-testid=user-status]").getBoundingClientRect();
        // The 3 px ring sits 5 px outside the avatar and grows by 16 % of its box at the loudest level.
        const box = avatar.width + 10;
        const ringRight = avatar.right + 5 + (0.16 * box) / 2;
        return status.left - ringRight;
      });
      check(gap >= 0, `the ring reaches ${(-gap).toFixed(1)} px into the status text`);
    },
  ],
  [
    "small tiles show whole names, with the name tag clear of the avatar",
    async (page, { url }) => {
      for (const size of SIZES) {
        const at = `${size[0]}×${size[1]}`;
        // No cameras: every strip tile shows its avatar.
        await openSized(page, url, "?auto&people=12&cams=", size, { "dovrin.stage.layout": "speaker" });
        await page.waitForSelector("[data-testid=overflow-tile]", { timeout: 10000 });
        // Names are measured in the page's own font, not in the one shown while it loads.
        await page.evaluate(() => document.fonts.ready);
        const tiles = await page.evaluate(() => {
          const area = document.querySelector("[data-testid=tile-area]");
          return [...area.querySelectorAll("[data-tile]")]
            .filter((t) => t.dataset.tile !== area.dataset.focus && t.dataset.hidden !== "true")
            .map((t) => {
              const r = (el) => {
                const b = el.getBoundingClientRect();
                return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
              };
              const name = t.querySelector("[data-name]");
              return { who: t.dataset.person, cut: name.scrollWidth > name.clientWidth, tag: r(t.querySelector("[data-nametag]")), avatar: r(t.querySelector("[data-avatar]")) };
            });
        });
        check(tiles.length > 0, `${at}: no strip tiles`);
        for (const t of tiles) {
          check(!t.cut, `${at}: ${t.who}'s name is cut`);
          const a = t.avatar;
          const tag = t.tag;
          check(!(a.left < tag.right && tag.left < a.right && a.top < tag.bottom && tag.top < a.bottom), `${at}: ${t.who}'s name tag covers the avatar`);
        }
      }
    },
  ],
  [
    "a dialog's panel takes focus without a ring; a field with an error keeps its danger border when focused",
    async (page, { url }) => {
      await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
      await page.goto(`${url}/index.html?gallery`);
      await page.waitForSelector("[data-section=Buttons]");
      await page.fill("input[type=password]", "ab");
      await page.focus("input[type=password]");
      const border = await page.$eval("input[type=password]", (i) => getComputedStyle(i.parentElement).borderColor);
      const danger = await page.evaluate(() => {
        const probe = document.createElement("span");
        probe.style.color = "var(--danger)";
        document.body.append(probe);
        const c = getComputedStyle(probe).color;
        probe.remove();
        return c;
      });
      check(border === danger, `focused field with an error: border ${border}, danger ${danger}`);
      await page.focus("[data-testid=open-dialog]");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=dialog][aria-label=Settings]");
      const ring = await page.$eval("[role=dialog]", (d) => {
        const panel = document.activeElement === d ? d : document.activeElement.closest("[role=dialog]");
        return { focused: document.activeElement === panel, style: getComputedStyle(panel).outlineStyle };
      });
      check(ring.style === "none", `the dialog's panel draws a ring: ${JSON.stringify(ring)}`);
    },
  ],
  [
    "under reduced motion the Connect button's band is not drawn; light avatar textures have an edge",
    async (page, { url }) => {
      await openSized(page, url, "?people=4", SIZES[0]);
      await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
      await page.waitForSelector("[data-testid=connect-button]");
      await page.click("[data-testid=connect-button]");
      await page.waitForSelector("[data-testid=connect-button].shimmer", { timeout: 10000 });
      const band = await page.$eval("[data-testid=connect-button]", (b) => getComputedStyle(b, "::after").content);
      check(band === "none", `the band under reduced motion: content ${band}`);
      await page.waitForSelector("[data-testid=tile-area] [data-person]", { timeout: 10000 });
      const edges = await page.$$eval("[data-tile] [data-edge]", (es) => es.map((e) => getComputedStyle(e).borderTopWidth));
      check(edges.length > 0 && edges.every((w) => w === "1px"), `texture edges ${edges}`);
    },
  ],
  [
    "the call controls' shadow, painted once on a canvas, looks as the style's shadow does in both themes",
    async (page, { url }) => {
      // No cameras, so that the stage never calms the controls away.
      await openSized(page, url, "?auto&people=4&cams=", SIZES[0]);
      await page.waitForSelector("[data-testid=call-controls]", { timeout: 10000 });
      await page.evaluate(() => document.fonts.ready);
      const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      // The card with the canvas's shadow, with the style's own, and with none, around the card.
      const shoot = async (how) => {
        await page.evaluate((h) => {
          const card = document.querySelector("[data-testid=call-controls]");
          const canvas = card.parentElement.querySelector("[data-card-shadow]");
          card.style.boxShadow = h === "style" ? "var(--shadow-float)" : "none";
          canvas.style.visibility = h === "canvas" ? "" : "hidden";
        }, how);
        await frames();
        const r = await steady(page, () => page.$eval("[data-testid=call-controls]", (c) => c.getBoundingClientRect().toJSON()));
        const clip = { x: Math.max(0, r.x - 40), y: Math.max(0, r.y - 40), width: r.width + 80, height: Math.min(r.height + 80, SIZES[0][1] - Math.max(0, r.y - 40)) };
        return (await page.screenshot({ clip })).toString("base64");
      };
      // The largest difference of a colour channel between two pictures, and how many pixels differ by more than 2.
      const compare = (a, b) =>
        page.evaluate(async ([x, y]) => {
          const pixels = async (b64) => {
            const img = new Image();
            img.src = `data:image/png;base64,${b64}`;
            await img.decode();
            const c = document.createElement("canvas");
            c.width = img.width;
            c.height = img.height;
            const ctx = c.getContext("2d");
            ctx.drawImage(img, 0, 0);
            return ctx.getImageData(0, 0, c.width, c.height).data;
          };
          const [p, q] = [await pixels(x), await pixels(y)];
          let max = 0;
          let over = 0;
          for (let i = 0; i < p.length; i++) {
            const d = Math.abs(p[i] - q[i]);
            max = Math.max(max, d);
            if (d > 2) over++;
          }
          return { max, over };
        }, [a, b]);
      for (const theme of ["light", "dark"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await frames();
        const canvas = await shoot("canvas");
        const style = await shoot("style");
        const none = await shoot("none");
        const same = await compare(canvas, style);
        const shadow = await compare(style, none);
        // The pictures differ only where the card's antialiased edge meets the shadow: a few hundred
        // values of a line one pixel wide, never by much.
        check(same.max <= 16 && same.over <= 600, `${theme}: the canvas's shadow differs from the style's by up to ${same.max} (${same.over} values by more than 2)`);
        // The light theme's shadow shows; the dark theme has none, and the canvas draws none either.
        if (theme === "light") check(shadow.over > 5000, `light: the style's shadow is not seen (${JSON.stringify(shadow)})`);
        else check(shadow.max === 0 && same.max === 0, `dark: a shadow is drawn (${JSON.stringify({ same, shadow })})`);
      }
    },
  ],
];
