// Browser tests of the command palette against the demo server: the entries offered connected and
// not, choosing with the keyboard and the mouse, and the focus after an entry opens a dialog.
import { join } from "node:path";
import { check } from "./harness.mjs";

async function open(page, url, query = "") {
  await page.addInitScript(() => localStorage.setItem("dovrin.motion", "reduced"));
  await page.goto(`${url}/${query}`);
  await page.waitForSelector("[data-screen]");
}

const ids = (page) => page.$$eval("[role=dialog][aria-label='Command palette'] [role=option]", (els) => els.map((e) => e.dataset.entry));
const selected = (page) => page.getAttribute("[role=dialog][aria-label='Command palette'] [role=option][aria-selected=true]", "data-entry");

async function openPalette(page) {
  await page.keyboard.press("Control+k");
  await page.waitForSelector("[role=dialog][aria-label='Command palette'] [role=combobox]");
}

export const paletteTests = [
  [
    "the palette while not connected offers only the commands that need no connection",
    async (page, { url }) => {
      await open(page, url);
      await openPalette(page);
      const all = await ids(page);
      check(all[0] === "mute" && !all.some((id) => /^(join-|person-|search|disc|drop|leave|chat)/.test(id)), `entries: ${all}`);
      check((await selected(page)) === "mute", "the first entry is selected");
      const placeholder = await page.getAttribute("[role=combobox]", "placeholder");
      check(placeholder === "Jump to a channel in Dovrin or type a command…", placeholder);
      await page.keyboard.type("theme dark");
      check((await selected(page)) === "theme-dark", `selected ${await selected(page)}`);
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=dialog][aria-label='Command palette']", { state: "detached" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      // Ctrl+K toggles; Escape closes.
      await openPalette(page);
      await page.keyboard.press("Control+k");
      await page.waitForSelector("[role=dialog][aria-label='Command palette']", { state: "detached" });
      await openPalette(page);
      await page.keyboard.press("Escape");
      await page.waitForSelector("[role=dialog][aria-label='Command palette']", { state: "detached" });
    },
  ],
  [
    "the palette while connected: unread channel first, joining a voice channel by name, Disconnect and the demo's drop",
    async (page, { url, artifacts }) => {
      await open(page, url, "?auto");
      await page.waitForFunction(() => window.__mock.view().conn.kind === "connected" && window.__mock.view().channel !== null);
      await openPalette(page);
      const all = await ids(page);
      check((await selected(page)) === "join-10", `the unread text channel is selected: ${await selected(page)}`);
      for (const id of ["person-2", "offline-120", "search", "chat", "compact", "camera", "share", "leave", "disc", "drop"]) check(all.includes(id), `${id} offered: ${all}`);
      check((await page.textContent("[data-entry=join-10]")).includes("Open #genel"), "text channel label");
      await page.screenshot({ path: join(artifacts, "palette-connected.png") });
      await page.keyboard.type("gam");
      check((await selected(page)) === "join-2", `"gam" selects Gaming: ${await selected(page)}`);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.querySelector("[data-testid=stage-channel]")?.textContent === "Gaming");
      // The mouse follows and a click runs the entry.
      await openPalette(page);
      await page.keyboard.type("simulate");
      await page.click("[data-entry=drop]");
      await page.waitForFunction(() => window.__mock.view().conn.kind === "reconnecting");
      await page.waitForFunction(() => window.__mock.view().conn.kind === "connected", null, { timeout: 10000 });
      await openPalette(page);
      await page.keyboard.type("disconnect");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[data-screen=connect]");
    },
  ],
  [
    "an entry that opens a dialog gives the focus back to what had it before the palette",
    async (page, { url }) => {
      await open(page, url, "?auto");
      await page.waitForSelector("[data-screen=main]");
      const before = page.locator("[data-testid=rail] button[aria-label=Settings]").first();
      await before.focus();
      await openPalette(page);
      await page.keyboard.type("keyboard short");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[role=dialog][aria-label='Keyboard shortcuts']");
      check((await page.$("[role=dialog][aria-label='Command palette']")) === null, "the palette closed");
      await page.keyboard.press("Escape");
      await page.waitForSelector("[role=dialog][aria-label='Keyboard shortcuts']", { state: "detached" });
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Settings");
    },
  ],
];
