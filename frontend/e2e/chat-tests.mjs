// Browser tests of the message list against the demo server's chat: genel's showcase drawn as
// elements with links through the bridge, pictures, file cards and a download, previews, reactions
// after the demo's delay, the menus of own and others' lines, copying with a granting and a refusing
// clipboard, delete, pin, mark unread, the reaction picker's keys and placement, keyboard navigation,
// and the call chat without actions. The demo runs without cameras here: their encoders only add load.
// Screenshots go to artifacts/.
import { join } from "node:path";
import { check } from "./harness.mjs";

async function open(page, url, theme = "dark") {
  await page.addInitScript((t) => {
    localStorage.setItem("dovrin.motion", "reduced");
    localStorage.setItem("dovrin.theme", t);
    localStorage.setItem("dovrin.callChatOpen", "0");
    localStorage.removeItem("dovrin.emojiRecent");
  }, theme);
  await page.goto(`${url}/?auto&cams=`);
  await page.waitForSelector("[data-testid=stage]", { timeout: 10000 });
}

async function openGenel(page, url, theme) {
  await open(page, url, theme);
  await page.click("[data-text-channel=genel]");
  await page.waitForSelector("[data-message-list=page] [data-line]", { timeout: 10000 });
}

const line = (page, text) => page.locator("[data-message-list] [data-line]", { hasText: text }).first();
const menuItems = (page) => page.$$eval("[role=menu][aria-label='Message actions'] [role=menuitem]", (els) => els.map((e) => e.querySelector("span.truncate")?.textContent));
// A guard, not a pace: each waits for what the page does, and a loaded machine can take seconds.
const until = (page, fn, arg, timeout = 15000) => page.waitForFunction(fn, arg, { timeout });

const OWN = "pushed the fix, try it again";
const MENTION = "can you check the build tonight";

export const chatTests = [
  [
    "genel's showcase is drawn as elements; links go through the bridge; pictures, cards, a download and previews",
    async (page, { url, artifacts }) => {
      await openGenel(page, url);
      const showcase = line(page, "patch notes");
      const parts = await showcase.evaluate((el) => ({
        b: el.querySelector("strong")?.textContent,
        i: el.querySelector("em")?.textContent,
        s: el.querySelector("s")?.textContent,
        code: el.querySelector("code")?.textContent,
        quote: el.querySelector("blockquote")?.textContent,
        items: [...el.querySelectorAll("ul li")].map((li) => li.textContent),
        pre: el.querySelector("pre")?.textContent,
        links: [...el.querySelectorAll("[data-message-body] a")].map((a) => a.textContent),
      }));
      check(parts.b === "bold" && parts.i === "italic" && parts.s === "struck" && parts.code === "code", JSON.stringify(parts));
      check(parts.quote === "quoted reply" && parts.items.join() === "one,two" && parts.pre === "npm run build && npm test", JSON.stringify(parts));
      check(parts.links.length === 3 && parts.links[1] === "the docs", `links ${parts.links}`);
      const before = page.url();
      await showcase.locator("a", { hasText: "the docs" }).click();
      await until(page, () => (window.__openedLinks ?? []).includes("https://example.com/dovrin/docs"));
      check(page.url() === before, "the page never navigates");

      await page.waitForFunction(() => document.querySelector("[data-picture='9001'] img")?.naturalWidth > 0, null, { timeout: 10000 });
      const card = page.locator("[data-file-card='9002']");
      check((await card.textContent()).includes("trip plan.pdf2.3 MB"), await card.textContent());
      // Every status the card shows is kept: on a loaded machine a step of the demo's download can be
      // drawn too briefly for a poll to see it.
      await card.evaluate((el) => {
        const shown = (window.__fileStatuses = []);
        const note = () => {
          const s = el.querySelector("[data-file-status]");
          const text = `${s?.dataset.fileStatus} ${s?.textContent}`;
          if (shown.at(-1) !== text) shown.push(text);
        };
        new MutationObserver(note).observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
      });
      await card.getByRole("button", { name: "Download trip plan.pdf" }).click();
      await page.waitForFunction(() => document.querySelector("[data-file-card='9002'] [data-file-status]")?.textContent === "Saved to Downloads", null, { timeout: 10000 });
      const statuses = await page.evaluate(() => window.__fileStatuses);
      const steps = ["running 0%", "running 30%", "running 70%", "done Saved to Downloads"];
      check(statuses.at(-1) === "done Saved to Downloads" && statuses.length >= 2, JSON.stringify(statuses));
      check(statuses.every((s, k) => k === 0 || steps.indexOf(s) > steps.indexOf(statuses[k - 1])), `statuses in order: ${JSON.stringify(statuses)}`);

      const previews = await page.$$eval("[data-preview]", (els) => els.map((e) => [e.textContent, e.querySelector("img") !== null]));
      check(previews.length === 2 && previews[0][0].includes("Release notes — dovrin 0.7") && previews[1][1], JSON.stringify(previews));
      await page.click("[data-preview*=youtube]");
      await until(page, () => window.__openedLinks.some((u) => u.includes("youtube")));
      await page.screenshot({ path: join(artifacts, "chat-genel-dark.png") });
    },
  ],
  [
    "a reaction chip toggles after the demo's delay; the picker's keys pick, clear and close",
    async (page, { url }) => {
      await openGenel(page, url);
      const thumbs = line(page, "patch notes").locator("[data-reaction='👍']");
      check((await thumbs.getAttribute("aria-pressed")) === "true", "own reaction pressed");
      check((await thumbs.getAttribute("aria-label")) === "You, Quenra and Halvo reacted with 👍, 3", await thumbs.getAttribute("aria-label"));
      // Read after the page's own updates (a zero timer runs after them) but before the demo's answer, whose
      // 90 ms timer is due later: a loaded machine can take longer than that between two calls from here.
      const pressedAfterClick = await thumbs.evaluate(async (el) => {
        el.click();
        await new Promise((r) => setTimeout(r, 0));
        return el.getAttribute("aria-pressed");
      });
      check(pressedAfterClick === "true", "nothing changes before the View does");
      await until(page, () => document.querySelector("[data-reaction='👍']")?.getAttribute("aria-pressed") === "false");
      check((await thumbs.getAttribute("title")) === "Quenra and Halvo reacted with 👍 · click to add yours", await thumbs.getAttribute("title"));

      const target = line(page, "nice, joining in a sec");
      await target.focus();
      await page.keyboard.press("+");
      const picker = page.locator("[role=dialog][aria-label='Add reaction']");
      await picker.waitFor();
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Find emoji"), "the search field has focus");
      const box = await picker.boundingBox();
      const vp = page.viewportSize();
      check(box.x >= 8 && box.x + box.width <= vp.width - 8 && box.y >= 8 && box.y + box.height <= vp.height, `picker inside the window ${JSON.stringify(box)}`);
      await page.keyboard.type("heart");
      check((await picker.textContent()).includes("4 found"), "four hearts");
      await page.keyboard.press("Escape");
      check((await page.inputValue("[aria-label='Find emoji']")) === "" && (await picker.isVisible()), "Escape clears first");
      await page.keyboard.press("ArrowDown");
      check(await page.evaluate(() => document.activeElement?.dataset.emoji === "👍"), "Down to the first quick reaction");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("End");
      check(await page.evaluate(() => document.activeElement?.dataset.emoji === "🎮"), "End to the last emoji");
      await page.keyboard.press("Home");
      await page.keyboard.press("ArrowUp");
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Find emoji"), "Up from the first row to the field");
      await page.keyboard.type("fire");
      await page.keyboard.press("Enter");
      await picker.waitFor({ state: "detached" });
      check(await page.evaluate(() => document.activeElement?.dataset.line !== undefined), "focus back on the line");
      await until(page, () => [...document.querySelectorAll("[data-reaction='🔥']")].length === 1);
      check((await page.evaluate(() => localStorage.getItem("dovrin.emojiRecent"))) === '["🔥"]', "recent stored");

      await target.focus();
      await page.keyboard.press("+");
      await picker.waitFor();
      await page.keyboard.press("Escape");
      await picker.waitFor({ state: "detached" });
    },
  ],
  [
    "menus of own and others' lines; copying with a granting and a refusing clipboard; pin, mark unread, delete",
    async (page, { url }) => {
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: url });
      await openGenel(page, url);
      await line(page, OWN).click({ button: "right" });
      check(JSON.stringify(await menuItems(page)) === JSON.stringify(["Add reaction", "Reply", "Edit", "Copy text", "Pin message", "Delete message"]), `own ${await menuItems(page)}`);
      await page.keyboard.press("Escape");

      await line(page, MENTION).click({ button: "right" });
      check(JSON.stringify(await menuItems(page)) === JSON.stringify(["Add reaction", "Reply", "Copy text", "Pin message", "Mark unread from here"]), `other ${await menuItems(page)}`);
      await page.click("[role=menuitem]:has-text('Copy text')");
      await page.waitForSelector("[data-toast=ok]:has-text('Text copied')", { timeout: 10000 });
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      check(copied === "hey @Tavrin, can you check the build tonight? cc @everyone", copied);

      await line(page, "patch notes").click({ button: "right" });
      await page.click("[role=menuitem]:has-text('Copy link')");
      await page.waitForSelector("[data-toast=ok]:has-text('Link copied')", { timeout: 10000 });
      check((await page.evaluate(() => navigator.clipboard.readText())) === "https://example.com/dovrin/releases/0.7", "copied link");

      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
      });
      await line(page, MENTION).click({ button: "right" });
      await page.click("[role=menuitem]:has-text('Copy text')");
      await page.waitForSelector("[data-toast=error]:has-text(\"Couldn't copy the text\")", { timeout: 10000 });

      await line(page, MENTION).click({ button: "right" });
      await page.click("[role=menuitem]:has-text('Pin message')");
      await line(page, MENTION).locator("[data-pinned]").waitFor({ timeout: 10000 });

      await line(page, MENTION).click({ button: "right" });
      await page.click("[role=menuitem]:has-text('Mark unread from here')");
      await until(page, () => {
        const sep = document.querySelector("[data-new-row]");
        return sep?.nextElementSibling?.textContent.includes("can you check the build tonight");
      });

      await line(page, OWN).click({ button: "right" });
      await page.click("[role=menuitem]:has-text('Delete message')");
      const confirm = page.getByRole("group", { name: "Delete this message?" });
      await confirm.waitFor();
      check(await page.evaluate(() => document.activeElement?.textContent === "Delete"), "Delete has focus");
      await page.keyboard.press("Escape");
      await confirm.waitFor({ state: "detached" });
      check(await line(page, OWN).isVisible(), "nothing deleted on Escape");
      await line(page, OWN).click({ button: "right" });
      await page.click("[role=menuitem]:has-text('Delete message')");
      await page.keyboard.press("Enter");
      await until(page, () => [...document.querySelectorAll("[data-deleted]")].length === 2);
    },
  ],
  [
    "keyboard: arrows move between lines, R replies, Delete on another's line does nothing, Shift+F10 opens the menu",
    async (page, { url }) => {
      await openGenel(page, url);
      await page.focus("[data-message-list=page]");
      // Background messages may arrive at the end of the list at any moment: lines are compared by
      // their ids, never by their distance from the end.
      const lineIds = () => page.$$eval("[data-message-list=page] [data-line][tabindex]", (els) => els.map((e) => e.dataset.line));
      const focusedId = () => page.evaluate(() => document.activeElement?.dataset.line ?? null);
      const before = await lineIds();
      await page.keyboard.press("ArrowUp");
      const last = await focusedId();
      const now = await lineIds();
      // The last line when the key came: every line after it arrived since.
      check(last !== null && now.slice(now.indexOf(last) + 1).every((l) => !before.includes(l)) && now.includes(last), "Up from the list: the last line");
      await page.keyboard.press("ArrowUp");
      const ids = await lineIds();
      check((await focusedId()) === ids[ids.indexOf(last) - 1], "Up: the line before");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowUp");
      const id = await page.evaluate(() => Number(document.activeElement.dataset.line));
      const own = await page.evaluate(() => document.activeElement.dataset.editable !== undefined);
      await page.keyboard.press("Delete");
      check(own || (await page.$("[aria-label='Delete this message?']")) === null, "no confirmation on another's line");
      await page.keyboard.press("r");
      await until(page, (want) => window.__mock.view().chatReplying?.id === want, id);
      // Replying sends the focus to the composer; back to the line for its menu.
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Chat message"), "R: the composer has focus");
      await page.focus(`[data-message-list=page] [data-line='${id}']`);
      await page.keyboard.press("Shift+F10");
      await page.waitForSelector("[role=menu][aria-label='Message actions']");
      await page.keyboard.press("Escape");
      check(await page.evaluate((want) => document.activeElement?.dataset.line === String(want), id), "focus back on the line");
      await page.keyboard.press("Escape");
      check(await page.evaluate(() => document.activeElement?.dataset.messageList === "page"), "Escape on a line: the list");
    },
  ],
  [
    "the call chat has no actions: no bar, no menu, no focusable lines",
    async (page, { url, artifacts }) => {
      await open(page, url, "light");
      await page.click("[data-testid=stage] button:has-text('Chat')");
      const panel = page.getByRole("complementary", { name: "Call chat" });
      await panel.waitFor();
      check((await panel.textContent()).includes("Not saved · cleared when everyone leaves"), "panel header");
      const last = panel.locator("[data-line]").last();
      await last.hover();
      await last.click({ button: "right" });
      check((await page.$("[role=menu]")) === null, "right click opens nothing");
      check((await panel.locator("[data-action-bar], [data-line][tabindex]").count()) === 0, "no action bar, no focusable line");
      await page.screenshot({ path: join(artifacts, "chat-call-light.png") });
      await panel.getByRole("button", { name: "Close chat" }).click();
      await panel.waitFor({ state: "detached" });
    },
  ],
];
