// Browser tests of the menus that tiles, rows and the call controls open, at the window sizes the
// page must work at: keys move and wrap, Escape closes and gives focus back to the opener, Tab walks
// through a menu that holds a slider and closes any other, and a second press on the opener closes
// the menu without opening it again.
import { check } from "./harness.mjs";

export const SIZES = [
  [1280, 800],
  [900, 600],
  [760, 560],
];

/** Opens the demo at `query` in a window of `w`×`h` with the stage's preferences at their defaults. */
export async function openSized(page, url, query, [w, h], prefs = {}) {
  await page.setViewportSize({ width: w, height: h });
  await page.addInitScript((p) => {
    localStorage.setItem("dovrin.motion", "reduced");
    const all = { "dovrin.stage.layout": "auto", "dovrin.stage.selfCorner": "br", "dovrin.stage.onlyVideo": false, ...p };
    for (const [k, v] of Object.entries(all)) localStorage.setItem(k, JSON.stringify(v));
  }, prefs);
  await page.goto(`${url}/${query}`);
}

/** What has focus: its accessible name or text, and the label of the menu it sits in. */
const focus = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return {
      name: a?.getAttribute("aria-label") ?? a?.textContent?.trim() ?? "",
      type: a?.getAttribute("type") ?? null,
      menu: a?.closest("[role=menu]")?.getAttribute("aria-label") ?? null,
    };
  });
const menus = (page) => page.evaluate(() => [...document.querySelectorAll("[role=menu]")].map((m) => m.getAttribute("aria-label")));
const waitMenu = (page, label) => page.waitForSelector(`[role=menu][aria-label="${label}"]`, { timeout: 10000 });
const waitNoMenu = (page) => page.waitForFunction(() => !document.querySelector("[role=menu]"), null, { timeout: 10000 });

/** Presses `key` and checks the focused item's name. */
async function press(page, key, want, where) {
  await page.keyboard.press(key);
  const f = await focus(page);
  check(f.name.includes(want), `${where}: after ${key} focus is on "${f.name}" in ${f.menu}, wanted "${want}"`);
  return f;
}

export const menuTests = [
  [
    "a tile's options menu: arrows wrap, Tab and Shift+Tab stay inside around the slider, Escape returns focus",
    async (page, { url }) => {
      for (const size of SIZES) {
        const at = `${size[0]}×${size[1]}`;
        await openSized(page, url, "?auto&people=4", size);
        const tile = "[data-testid=tile-area] [data-person=Quenra]";
        await page.waitForSelector(tile, { timeout: 10000 });
        await page.hover(tile);
        await page.click(`${tile} [aria-label="Options for Quenra"]`);
        await waitMenu(page, "Quenra");
        await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "menuitem");
        await press(page, "ArrowDown", "Full screen", at);
        await press(page, "ArrowDown", "Pin for me", at);
        await press(page, "ArrowUp", "Full screen", at);
        await press(page, "End", "Full screen", at);
        await press(page, "Home", "Pin for me", at);

        // Tab walks through every stop of the menu and comes back round; the menu stays open.
        const seen = [];
        for (let i = 0; i < 12; i++) {
          await page.keyboard.press("Tab");
          const f = await focus(page);
          check(f.menu === "Quenra", `${at}: Tab left the menu for "${f.name}"`);
          seen.push(f.type === "range" ? "slider" : f.name);
          if (f.name.includes("Pin for me")) break;
        }
        check(seen.includes("slider") && seen.at(-1).includes("Pin for me"), `${at}: Tab went ${seen.join(" → ")}`);
        await page.keyboard.press("Shift+Tab");
        const last = await focus(page);
        check(last.menu === "Quenra" && last.name === seen.at(-2), `${at}: Shift+Tab from the first went to "${last.name}"`);

        // On the slider the arrows move the volume, not the focus.
        while ((await focus(page)).type !== "range") await page.keyboard.press("Shift+Tab");
        const before = await page.textContent("[role=menu] [data-volume]");
        await page.keyboard.press("ArrowRight");
        const after = await page.textContent("[role=menu] [data-volume]");
        check(before !== after && (await focus(page)).type === "range", `${at}: the slider did not move (${before} → ${after})`);

        await page.keyboard.press("Escape");
        await waitNoMenu(page);
        const back = await focus(page);
        check(back.name === "Options for Quenra", `${at}: Escape gave focus to "${back.name}"`);
      }
    },
  ],
  [
    "the share frame-rate and overflow menus: arrows wrap, Tab and Escape close and give focus back",
    async (page, { url }) => {
      for (const size of SIZES) {
        const at = `${size[0]}×${size[1]}`;
        // Without cameras: video on the stage would hide the call controls after 3 s of calm, and a slow
        // machine can take that long between loading and pressing them.
        await openSized(page, url, "?auto&people=12&cams=", size, { "dovrin.stage.layout": "speaker" });
        await page.waitForSelector("[data-testid=overflow-tile]", { timeout: 10000 });

        await page.click("[aria-label='Share frame rate']");
        await waitMenu(page, "Share frame rate");
        await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "menuitemradio");
        await press(page, "ArrowDown", "60 fps", at);
        await press(page, "ArrowDown", "30 fps", at);
        await press(page, "ArrowUp", "60 fps", at);
        await page.keyboard.press("Tab");
        await waitNoMenu(page);
        check((await focus(page)).name === "Share frame rate", `${at}: Tab gave focus to "${(await focus(page)).name}"`);

        await page.click("[data-testid=overflow-tile]");
        await waitMenu(page, "More people");
        await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "menuitem");
        await press(page, "ArrowUp", "Show everyone in a grid", at);
        await press(page, "ArrowDown", "Pin", at);
        await page.keyboard.press("Escape");
        await waitNoMenu(page);
        const back = await focus(page);
        check(back.name.includes("more:"), `${at}: Escape gave focus to "${back.name}"`);
      }
    },
  ],
  [
    "a rail member's menu: a second press closes it and does not reopen it; keys work inside",
    async (page, { url }) => {
      // The rail shows from 768 px on.
      for (const size of SIZES.filter(([w]) => w >= 768)) {
        const at = `${size[0]}×${size[1]}`;
        await openSized(page, url, "?auto&people=4", size);
        const row = "[data-member=Quenra] button";
        await page.waitForSelector(row, { timeout: 10000 });
        await page.click(row);
        await waitMenu(page, "Quenra");
        // The press lands on the row while the menu is open: it closes, and stays closed.
        await page.click(row);
        await waitNoMenu(page);
        // And nothing opens it again a moment later.
        await page.waitForTimeout(400);
        check((await menus(page)).length === 0, `${at}: menus after the second press: ${await menus(page)}`);
        await page.click(row);
        await waitMenu(page, "Quenra");
        // Without items, the menu's first control takes focus.
        await page.waitForFunction(() => document.activeElement?.closest("[role=menu]") !== null, null, { timeout: 10000 });
        await page.keyboard.press("Tab");
        check((await focus(page)).menu === "Quenra", `${at}: Tab left the member menu`);
        await page.keyboard.press("Escape");
        await waitNoMenu(page);
        check((await focus(page)).name.startsWith("Quenra"), `${at}: Escape gave focus to "${(await focus(page)).name}"`);
      }
    },
  ],
];
