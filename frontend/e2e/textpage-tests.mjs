// Browser tests of the text channel page against the demo: the search box (searching by itself,
// Enter, the Escape chain), the results panel (scope, headings, more results, showing a result in its
// channel), the pins and members panels, the profile card, the topic, the rail drawer, and screenshots
// of the page at three window sizes in both themes, driven by keyboard alone.
import { join } from "node:path";
import { check, settle } from "./harness.mjs";

async function open(page, url, { query = "", theme = "dark", size = null } = {}) {
  if (size) await page.setViewportSize(size);
  await page.addInitScript((t) => {
    localStorage.setItem("dovrin.motion", "reduced");
    localStorage.setItem("dovrin.theme", t);
    localStorage.setItem("dovrin.callChatOpen", "0");
  }, theme);
  await page.goto(`${url}/?auto&cams=${query}`);
  await page.waitForSelector("[data-testid=stage]", { timeout: 10000 });
}

async function openGenel(page) {
  await page.click("[data-text-channel=genel]");
  await page.waitForSelector("[data-open-text=genel] [data-message-list=page] [data-line]", { timeout: 10000 });
}

/** Runs `body` on a fresh page showing genel, once at each window size the page must work at, in both
 * themes; the page opens at 1280×800 and is then resized, as a user narrows the window. */
async function atEverySize(page, url, body) {
  for (const theme of ["dark", "light"]) {
    for (const [w, h] of [
      [1280, 800],
      [900, 600],
      [760, 560],
    ]) {
      const p = await page.context().newPage();
      await open(p, url, { theme, size: { width: 1280, height: 800 } });
      await openGenel(p);
      await p.setViewportSize({ width: w, height: h });
      await body(p, { w, h, theme });
      await p.close();
    }
  }
}

const until = (page, fn, arg, timeout = 4000) => page.waitForFunction(fn, arg, { timeout });
const BOX = "input[aria-label='Search messages']";
const search = (page) => page.evaluate(() => window.__mock.view().search);

export const textPageTests = [
  [
    "the search box: one letter searches nothing, typing on searches once after the pause, Enter searches at once, Escape closes the list, the search, then empties the box",
    async (page, { url }) => {
      await open(page, url);
      await openGenel(page);
      await page.keyboard.press("Control+f");
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Search messages"), "Ctrl+F focuses the box");
      await page.keyboard.type("d");
      await page.waitForTimeout(900);
      check((await search(page)) === null, "one letter searches nothing");
      // Two more letters in one task: the pause restarts with the second, whatever the machine's load.
      await page.$eval(BOX, (el) => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        for (const v of ["de", "dep"]) {
          set.call(el, v);
          el.dispatchEvent(new Event("input", { bubbles: true }));
        }
      });
      await until(page, () => window.__mock.view().search !== null);
      await page.waitForTimeout(700);
      const s = await search(page);
      check(s.seq === 1 && s.query === "dep" && s.channelId === 10, JSON.stringify(s && { seq: s.seq, query: s.query, channelId: s.channelId }));
      await until(page, () => /^\d+\+? results?$/.test(document.querySelector("[data-count-line]")?.textContent ?? ""));
      check((await page.textContent("[data-side-panel=search]")).includes("for “dep”"), "the query under the count");

      // Problems never search; Enter shows them again.
      await page.fill(BOX, "deploy from:nobody");
      await page.keyboard.press("Escape");
      check((await page.$("#search-suggestions")) === null, "Escape closes the list");
      await page.keyboard.press("Enter");
      await page.getByRole("alert").filter({ hasText: "No one called “nobody”" }).waitFor();
      await page.waitForTimeout(600);
      check((await search(page)).seq === 1, "a line with problems never searches");

      await page.fill(BOX, "in:links");
      await page.keyboard.press("Escape");
      await page.keyboard.press("Enter");
      await page.waitForTimeout(600);
      check((await search(page)).seq === 1, "an in filter alone never searches");

      await page.fill(BOX, "deploy");
      await page.keyboard.press("Escape");
      await page.keyboard.press("Enter");
      await until(page, () => window.__mock.view().search?.query === "deploy");
      await page.keyboard.press("Escape");
      await page.locator("[data-side-panel=search]").waitFor({ state: "detached" });
      check((await page.inputValue(BOX)) === "deploy", "the text stays while the search closes");
      await page.keyboard.press("Escape");
      check((await page.inputValue(BOX)) === "", "then the box empties");
    },
  ],
  [
    "suggestions complete filters at the caret with the keys; the list names its problems",
    async (page, { url }) => {
      await open(page, url);
      await openGenel(page);
      await page.click(BOX);
      const list = page.locator("#search-suggestions");
      await list.waitFor();
      check((await list.textContent()).startsWith("Narrow it down"), await list.textContent());
      await page.keyboard.type("fr");
      await page.keyboard.press("Tab");
      check((await page.inputValue(BOX)) === "from:", await page.inputValue(BOX));
      await page.keyboard.type("qu");
      await page.keyboard.press("ArrowDown");
      check((await page.getAttribute(BOX, "aria-activedescendant")) === "search-sugg-0", "Down highlights the first");
      await page.keyboard.press("Enter");
      check((await page.inputValue(BOX)) === "from:Quenra ", await page.inputValue(BOX));
      check((await page.evaluate(() => document.querySelector("input[aria-label='Search messages']").selectionStart)) === 12, "caret behind the insert");
      await page.keyboard.type("has:x");
      await list.getByText("has: takes file, link or mention").waitFor();
    },
  ],
  [
    "the results panel: scope switch re-runs the search, headings per channel, more results near the end, a result shown in its channel",
    async (page, { url, artifacts }) => {
      await open(page, url, { size: { width: 1280, height: 800 } });
      await openGenel(page);
      await page.fill(BOX, "message");
      await page.keyboard.press("Enter");
      await until(page, () => window.__mock.view().search?.loading === false);
      const panel = page.locator("[data-side-panel=search]");
      await panel.getByRole("radio", { name: "All channels" }).click();
      await until(page, () => window.__mock.view().search?.seq === 2 && window.__mock.view().search.channelId === null && !window.__mock.view().search.loading, null, 5000);
      // The page draws a View a task after the demo holds it: the count line follows then.
      await until(page, () => document.querySelector("[data-count-line]")?.textContent === "25+ results");
      const headings = await panel.locator("[role=list] [role=listitem] > div:first-child").allTextContents();
      check(headings.some((h) => h.startsWith("#genel")) && headings.some((h) => h.startsWith("#links")), JSON.stringify(headings));
      await page.screenshot({ path: join(artifacts, "search-results-dark.png") });

      await panel.locator("[data-more-sentinel]").scrollIntoViewIfNeeded();
      await until(page, () => window.__mock.view().search.results.length > 25, null, 5000);

      // A result from links: the channel opens and the line is centred and highlighted.
      const hit = panel.locator("[data-result]").filter({ hasText: "message 1" }).last();
      const id = Number(await hit.getAttribute("data-result"));
      await hit.click();
      await until(page, (want) => document.querySelector(`[data-message-list=page] [data-message-id="${want}"][data-highlight]`) !== null, id, 5000);
      check((await hit.getAttribute("class")).includes("bg-accent"), "the shown result is tinted");
      check(await page.evaluate((want) => document.activeElement?.dataset.result === String(want), id), "the new channel's composer leaves focus on the result");
    },
  ],
  [
    "the pins panel: loads and lists the pins; Jump and Unpin; Escape returns to its button; a failing load shows its alert",
    async (page, { url }) => {
      await open(page, url);
      await openGenel(page);
      const button = page.locator("button[aria-label^='Pinned messages']");
      await until(page, () => document.querySelector("button[aria-label^='Pinned messages']")?.getAttribute("aria-label") === "Pinned messages, 3");
      await button.click();
      const panel = page.locator("#pins-panel");
      await panel.waitFor();
      await until(page, () => document.querySelectorAll("#pins-panel [data-pin]").length === 3);
      check((await page.textContent("[data-pins-count]")) === "3 messages", await page.textContent("[data-pins-count]"));
      const oldest = panel.locator("[data-pin]").last();
      const id = Number(await oldest.getAttribute("data-pin"));
      await oldest.hover();
      await oldest.getByRole("button", { name: "Jump" }).click();
      await until(page, (want) => document.querySelector(`[data-message-list=page] [data-message-id="${want}"][data-highlight]`) !== null, id, 5000);
      await oldest.hover();
      await oldest.getByRole("button", { name: "Unpin message" }).click();
      await until(page, () => document.querySelectorAll("#pins-panel [data-pin]").length === 2);
      await page.focus("#pins-panel");
      await page.keyboard.press("Escape");
      await panel.waitFor({ state: "detached" });
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")?.startsWith("Pinned messages")), "focus back on the pins button");

      const p2 = await page.context().newPage();
      await open(p2, url, { query: "&pinsfail" });
      await openGenel(p2);
      await p2.click("button[aria-label^='Pinned messages']");
      await p2.getByRole("alert").filter({ hasText: "Couldn't load the pinned messages" }).waitFor();
      check((await p2.textContent("#pins-panel [role=alert]")).includes("loading pins too fast, wait a moment"), "the demo's error text");
      await p2.close();
    },
  ],
  [
    "the members panel replaces a search, lists online and offline people, moves by keys and opens the profile card with Mention and volume",
    async (page, { url }) => {
      await open(page, url);
      await openGenel(page);
      await page.fill(BOX, "deploy");
      await page.keyboard.press("Enter");
      await page.locator("[data-side-panel=search]").waitFor();
      await page.click("button[aria-label^='Members,']");
      await page.locator("#members-panel").waitFor();
      await until(page, () => window.__mock.view().search === null);
      await page.locator("[data-side-panel=search]").waitFor({ state: "detached", timeout: 10000 });
      const groups = await page.$$eval("#members-panel section", (els) => els.map((e) => e.getAttribute("aria-label")));
      check(groups.length === 2 && groups[0].startsWith("Online, ") && groups[1] === "Offline, 1", JSON.stringify(groups));
      const names = await page.$$eval("#members-panel [data-member]", (els) => els.map((e) => e.getAttribute("aria-label")));
      check(names.includes("Quenra, in Lobby") && names.includes("Jessek, offline") && names.some((n) => n.endsWith("(you), in Lobby")), JSON.stringify(names));
      check(await page.evaluate(() => document.activeElement === document.querySelector("#members-panel [data-member]")), "the first row has focus");
      await page.keyboard.press("End");
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Jessek, offline"), "End goes to the last row");
      await page.keyboard.press("Home");
      const quenra = page.locator("#members-panel [data-member]", { hasText: "Quenra" });
      await quenra.focus();
      await page.keyboard.press("Enter");
      const card = page.locator("[data-profile-card]");
      await card.waitFor();
      check((await card.textContent()).includes("InLobby"), await card.textContent());
      check((await card.locator("[role=slider], input[type=range]").count()) >= 1, "the volume control of another user in a call");
      const [row, box] = [await quenra.boundingBox(), await card.boundingBox()];
      const vw = page.viewportSize().width;
      check(Math.abs(box.x - (row.x + row.width + 8)) <= 1 || Math.abs(box.x + box.width - (row.x - 8)) <= 1 || box.x >= 8, `placement ${JSON.stringify({ row, box, vw })}`);
      await page.keyboard.press("Escape");
      await card.waitFor({ state: "detached" });
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Quenra, in Lobby"), "Escape returns to the row");
      await page.keyboard.press("Enter");
      await card.waitFor();
      await card.getByRole("button", { name: "Mention" }).click();
      await card.waitFor({ state: "detached" });
      await until(page, () => document.querySelector("[data-composer=page] textarea")?.value.includes("@Quenra"));
      await page.focus("#members-panel [data-member]");
      await page.keyboard.press("Escape");
      await page.locator("#members-panel").waitFor({ state: "detached" });
      check(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")?.startsWith("Members,")), "focus back on the members button");

      // A server without stored persons: the users stand in, all online.
      await page.evaluate(() => window.__mock.publish({ people: [] }));
      await page.click("button[aria-label^='Members,']");
      await page.locator("#members-panel").waitFor();
      const standIns = await page.$$eval("#members-panel section", (els) => els.map((e) => e.getAttribute("aria-label")));
      const users = await page.evaluate(() => window.__mock.view().users.length);
      check(standIns.length === 1 && standIns[0] === `Online, ${users}`, JSON.stringify(standIns));
    },
  ],
  [
    "the profile card from a chat avatar: beside it, offline people shown offline, Escape returns to the line",
    async (page, { url }) => {
      await open(page, url);
      await openGenel(page);
      // Pictures still loading move the lines: point at the avatar only once the list holds still.
      await settle(page, "[data-message-list=page]");
      const avatar = page.locator("[data-message-list=page] button[aria-label=\"Halvo's profile\"]").last();
      await avatar.scrollIntoViewIfNeeded();
      await settle(page, "[data-message-list=page]");
      await avatar.click();
      const card = page.locator("[data-profile-card]");
      await card.waitFor();
      const [a, c] = [await avatar.boundingBox(), await card.boundingBox()];
      check(Math.abs(c.x - (a.x + a.width + 8)) <= 1 && Math.abs(c.y - Math.max(8, Math.min(a.y, page.viewportSize().height - c.height - 8))) <= 1, JSON.stringify({ a, c }));
      check(await card.evaluate((el) => el.contains(document.activeElement)), "the card takes focus");
      await page.keyboard.press("Escape");
      await card.waitFor({ state: "detached" });
      check(await page.evaluate(() => document.activeElement?.dataset.line !== undefined || document.activeElement?.dataset.messageList === "page"), "focus back to the line or list");
    },
  ],
  [
    "the topic turns into an icon when its space is short and back when it grows; its popover opens bare links; the rail drawer opens in narrow windows",
    async (page, { url }) => {
      await open(page, url, { size: { width: 1280, height: 800 } });
      await openGenel(page);
      const topic = page.locator("[data-topic-button]");
      check((await topic.getAttribute("data-topic-button")) === "text", "text at 1280");
      await page.setViewportSize({ width: 800, height: 600 });
      await until(page, () => document.querySelector("[data-topic-button]")?.dataset.topicButton === "icon");
      await page.setViewportSize({ width: 1280, height: 800 });
      await until(page, () => document.querySelector("[data-topic-button]")?.dataset.topicButton === "text");
      await topic.click();
      const pop = page.getByRole("dialog", { name: "Topic of #genel" });
      await pop.waitFor();
      await pop.locator("a").click();
      await until(page, () => (window.__openedLinks ?? []).includes("https://status.example.net/homelab"));
      await page.keyboard.press("Escape");
      await pop.waitFor({ state: "detached" });

      await page.setViewportSize({ width: 700, height: 560 });
      await page.getByRole("button", { name: "Channels", exact: true }).click();
      const drawer = page.locator("[data-rail-drawer]");
      await drawer.waitFor();
      await drawer.locator("[data-text-channel=links]").click();
      await drawer.waitFor({ state: "detached" });
      await page.waitForSelector("[data-open-text=links]");
    },
  ],
  [
    "at every window size the page's header is as high as the stage's, and an open members panel leaves the composer's buttons uncovered",
    async (page, { url, artifacts }) => {
      await open(page, url, { size: { width: 760, height: 560 } });
      const stageHeader = await page.$eval("[data-testid=stage] header", (e) => e.getBoundingClientRect().height);
      await atEverySize(page, url, async (p, { w, h, theme }) => {
        const header = await p.$eval("[data-open-text=genel] header", (e) => e.getBoundingClientRect().height);
        check(header === stageHeader && header === 60, `${w}×${h}: the page's header is ${header} px, the stage's ${stageHeader} px`);
        await p.focus("button[aria-label^='Members,']");
        await p.keyboard.press("Enter");
        await p.locator("#members-panel").waitFor();
        const covered = await p.evaluate(() =>
          ["Attach files", "Emoji", "Send", "Chat message"].filter((name) => {
            const el = document.querySelector(`[data-composer=page] [aria-label='${name}']`);
            const r = el.getBoundingClientRect();
            return !el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
          }),
        );
        check(covered.length === 0, `${w}×${h}: the members panel covers ${covered}`);
        await p.screenshot({ path: join(artifacts, `textpage-members-${w}x${h}-${theme}.png`) });
      });
    },
  ],
  [
    "the text page at 1280x800, 900x600 and 760x560 in both themes, by keyboard alone: search, a result, pins",
    async (page, { url, artifacts }) => {
      await atEverySize(page, url, async (p, { w, h, theme }) => {
        await p.keyboard.press("Control+f");
        await p.keyboard.type("deploy");
        await p.keyboard.press("Enter");
        await p.waitForSelector("[data-side-panel=search] [data-result]");
        await p.keyboard.press("ArrowDown");
        check(await p.evaluate(() => document.activeElement?.dataset.result !== undefined), `Down reaches the results at ${w}`);
        await p.keyboard.press("ArrowDown");
        await p.keyboard.press("Enter");
        await until(p, () => document.querySelector("[data-message-list=page] [data-highlight]") !== null, null, 5000);
        const overflow = await p.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        check(!overflow, `nothing wider than the window at ${w}`);
        await p.screenshot({ path: join(artifacts, `textpage-search-${w}x${h}-${theme}.png`) });
        await p.keyboard.press("Escape");
        await until(p, () => window.__mock.view().search === null);
        await p.focus("button[aria-label^='Pinned messages']");
        await p.keyboard.press("Enter");
        await until(p, () => document.querySelectorAll("#pins-panel [data-pin]").length > 0);
        await p.screenshot({ path: join(artifacts, `textpage-pins-${w}x${h}-${theme}.png`) });
        await p.keyboard.press("Escape");
      });
    },
  ],
];
