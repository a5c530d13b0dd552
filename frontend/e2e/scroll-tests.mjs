// Browser tests of the message list's scrolling against the demo: the unread divider 24 px below the
// top while pictures load, the unread pill and "Mark as read", arrivals counted while reading further
// up, older history keeping the first visible line in place, jumps into older history with their
// highlight, the reading position kept for a channel, and the day pill.
import { join } from "node:path";
import { check, settle } from "./harness.mjs";

async function open(page, url, { query = "", chat = "0", theme = "dark", motion = "reduced" } = {}) {
  await page.addInitScript(
    ([c, t, m]) => {
      localStorage.setItem("dovrin.motion", m);
      localStorage.setItem("dovrin.theme", t);
      localStorage.setItem("dovrin.callChatOpen", c);
    },
    [chat, theme, motion],
  );
  await page.goto(`${url}/?auto&cams=${query}`);
  await page.waitForSelector("[data-testid=stage]", { timeout: 10000 });
}

async function openText(page, name) {
  await page.click(`[data-text-channel=${name}]`);
  await page.waitForSelector(`[data-open-text=${name}] [data-message-list=page] [data-line]`, { timeout: 10000 });
}

const until = (page, fn, arg, timeout = 4000) => page.waitForFunction(fn, arg, { timeout });
const LIST = "[data-message-list=page]";

/** The list's geometry: distance from the bottom, and the first visible line with its offset. */
const geometry = (page, list = LIST) =>
  page.$eval(list, (el) => {
    const top = el.getBoundingClientRect().top;
    const first = [...el.querySelectorAll("[data-message-id]")].find((n) => n.getBoundingClientRect().bottom > top);
    return {
      distance: el.scrollHeight - el.scrollTop - el.clientHeight,
      first: first ? Number(first.dataset.messageId) : null,
      offset: first ? first.getBoundingClientRect().top - top : null,
      newRow: (() => {
        const row = el.querySelector("[data-new-row]");
        return row ? row.getBoundingClientRect().top - top : null;
      })(),
    };
  });

const offsetOf = (page, id, list = LIST) =>
  page.$eval(list, (el, want) => {
    const n = el.querySelector(`[data-message-id="${want}"]`);
    return n ? n.getBoundingClientRect().top - el.getBoundingClientRect().top : null;
  }, id);

/** Scrolls by hand: a wheel turn over the list. */
async function wheel(page, dy, list = LIST) {
  const box = await page.locator(list).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, dy);
}

async function wheelToBottom(page, list = LIST) {
  for (let k = 0; k < 20 && (await geometry(page, list)).distance > 1; k++) {
    await wheel(page, 4000, list);
    await page.waitForTimeout(60);
  }
}

/** Gives the list the keyboard and presses End; waits until it stands at the bottom. */
async function endOfList(page) {
  await page.focus(LIST);
  await page.keyboard.press("End");
  await until(page, () => {
    const el = document.querySelector("[data-message-list=page]");
    return el.scrollHeight - el.scrollTop - el.clientHeight < 1;
  });
}

export const scrollTests = [
  [
    "a link the user sends gets its preview after the line, and the list at the bottom stays there as the preview grows the line",
    async (page, { url }) => {
      await open(page, url);
      await openText(page, "genel");
      await endOfList(page);
      await page.focus("[data-composer=page] textarea");
      await page.keyboard.type("look https://example.org/page");
      await page.keyboard.press("Enter");
      await until(page, () => [...document.querySelectorAll("[data-message-list=page] [data-line]")].some((l) => l.textContent.includes("look https://example.org/page")));
      await page.locator(`${LIST} [data-preview="https://example.org/page"]`).waitFor({ timeout: 10000 });
      check((await page.textContent(`${LIST} [data-preview="https://example.org/page"]`)).includes("A page at example.org"), "the preview's title");
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        const card = el.querySelector('[data-preview="https://example.org/page"]').getBoundingClientRect();
        return el.scrollHeight - el.scrollTop - el.clientHeight < 1 && card.bottom <= el.getBoundingClientRect().bottom;
      });
    },
  ],
  [
    "genel opens at its unread divider 24 px below the top and keeps it there while pictures load; the unread pill marks read",
    async (page, { url, artifacts }) => {
      await page.setViewportSize({ width: 900, height: 600 });
      await open(page, url);
      await openText(page, "genel");
      await page.waitForSelector(`${LIST} [data-new-row]`);
      const at = await geometry(page);
      check(Math.abs(at.newRow - 24) <= 1, `divider at ${at.newRow}`);
      await until(page, () => document.querySelector("[data-picture='9001'] img")?.naturalWidth > 0, null, 6000);
      await page.waitForTimeout(100);
      const after = await geometry(page);
      check(Math.abs(after.newRow - 24) <= 1, `divider after the pictures at ${after.newRow}`);
      check((await page.$("[data-unread-pill]")) === null, "no unread pill while the divider shows");

      // Read on past the divider: the pill names the unread lines and the time of the first.
      await wheelToBottom(page);
      const pill = page.locator("[data-unread-pill]");
      await pill.waitFor();
      const text = await pill.textContent();
      // Four unread lines, and any background message that reached genel meanwhile.
      const unread = await page.evaluate(() => {
        const v = window.__mock.view();
        return v.chat.filter((l) => l.id > v.chatDivider && !l.mine).length;
      });
      check(unread >= 4 && new RegExp(`^${unread} new messages since \\d\\d?:\\d\\d`).test(text), text);
      await page.screenshot({ path: join(artifacts, "scroll-unread-pill-dark.png") });
      await pill.getByRole("button", { name: "Mark as read" }).click();
      await pill.waitFor({ state: "detached" });
      check((await page.$(`${LIST} [data-new-row]`)) === null, "divider gone");
      check(await page.evaluate(() => document.activeElement?.dataset.messageList === "page"), "the list has focus");
      await until(page, () => window.__mock.view().chatDivider === null && window.__mock.view().channels.find((c) => c.name === "genel").unread === 0);

      // Marking unread far up brings a new divider; the pill scrolls back to it.
      const target = page.locator(`${LIST} [data-line]`).nth(8);
      const id = Number(await target.getAttribute("data-line"));
      await target.scrollIntoViewIfNeeded();
      await target.click({ button: "right" });
      await page.getByRole("menuitem", { name: "Mark unread from here" }).click();
      await wheelToBottom(page);
      await pill.waitFor();
      await pill.getByRole("button", { name: /new messages/ }).click();
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        const row = el.querySelector("[data-new-row]");
        return row && Math.abs(row.getBoundingClientRect().top - el.getBoundingClientRect().top - 24) <= 1;
      });
      check((await page.locator(`${LIST} [data-new-row] + [data-group] [data-line]`).first().getAttribute("data-line")) === String(id), "the divider stands before the marked line");
    },
  ],
  [
    "arrivals: near the bottom they scroll into view; further up they are counted until the bottom; one's own always scrolls",
    async (page, { url }) => {
      await open(page, url);
      await openText(page, "genel");
      await endOfList(page);
      await page.$eval(LIST, (el) => (el.scrollTop -= 50));
      await page.waitForTimeout(50);
      await page.evaluate(() => window.__mock.say(10, "Quenra", "close to the bottom"));
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        return el.scrollHeight - el.scrollTop - el.clientHeight < 1;
      });
      check((await page.$("[data-jump-present]")) === null, "no jump button at the bottom");
      // With focus in the pane, an arrival at the bottom is announced politely.
      await page.focus("[data-composer=page] textarea");
      await page.evaluate(() => window.__mock.say(10, "Orsvik", "> **heads up** <@102>"));
      await until(page, () => document.querySelector("[data-chat-live]")?.textContent === "Orsvik: heads up @Quenra");

      // Background messages may arrive at any moment. One that comes while the list still stands at
      // the bottom scrolls into view and is not counted; once the list has shown the button, every
      // line of others is. So the button's count lies between the lines since the list was seen away
      // from the bottom and the lines since just before the scroll, read in the same pass as its text.
      const before = await page.evaluate(() => window.__mock.view().chatSeq);
      const counted = ([from, upTo, least]) => {
        const v = window.__mock.view();
        const since = (s) => v.chat.slice(v.chat.length - (v.chatSeq - s)).filter((l) => !l.mine && l.from !== null).length;
        const text = document.querySelector("[data-jump-present]")?.textContent ?? "";
        const shown = text.includes("new") ? Number(/^(\d+) new message/.exec(text)?.[1] ?? -1) : text !== "" ? 0 : -1;
        return since(from) >= least && shown >= since(from) && shown <= since(upTo);
      };
      await wheel(page, -900);
      await page.waitForSelector("[data-jump-present]");
      await settle(page, LIST);
      const away = await page.evaluate(() => window.__mock.view().chatSeq);
      await until(page, counted, [away, before, 0]).catch(async () => check(false, `a count before the lines sent here: ${await page.textContent("[data-jump-present]")}`));
      const reading = await geometry(page);
      for (const t of ["one", "two", "three"]) await page.evaluate((x) => window.__mock.say(10, "Halvo", x), t);
      await until(page, counted, [away, before, 3]).catch(async () => check(false, `a count after three lines: ${await page.textContent("[data-jump-present]")}`));
      const still = await geometry(page);
      check(still.first === reading.first && Math.abs(still.offset - reading.offset) <= 1, "reading position unchanged by arrivals");

      await wheelToBottom(page);
      await page.waitForSelector("[data-jump-present]", { state: "detached" });

      await wheel(page, -900);
      await page.waitForSelector("[data-jump-present]");
      await page.fill("[data-composer=page] textarea", "my own line");
      await page.keyboard.press("Enter");
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        // A background message may follow it; the list stands at the bottom either way.
        const mine = [...el.querySelectorAll("[data-line]")].some((n) => n.textContent.includes("my own line"));
        return mine && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
      });
    },
  ],
  [
    "End in the empty composer goes to the present, as the jump button's End says",
    async (page, { url }) => {
      await open(page, url);
      await openText(page, "genel");
      await endOfList(page);
      await wheel(page, -900);
      await page.waitForSelector("[data-jump-present]");
      await page.focus("[data-composer=page] textarea");
      await page.keyboard.press("End");
      await page.waitForSelector("[data-jump-present]", { state: "detached" });
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        return el.scrollHeight - el.scrollTop - el.clientHeight < 2;
      });
      check(await page.evaluate(() => document.activeElement?.matches("[data-composer=page] textarea")), "the focus stays in the composer");
      // With text in it, End stays the text's own key.
      await wheel(page, -900);
      await page.waitForSelector("[data-jump-present]");
      await page.fill("[data-composer=page] textarea", "half a thought");
      await page.keyboard.press("Home");
      await page.keyboard.press("End");
      check((await page.$("[data-jump-present]")) !== null, "End with text moves the caret only");
      check(await page.$eval("[data-composer=page] textarea", (t) => t.selectionStart === t.value.length), "the caret at the end");
    },
  ],
  [
    "at the bottom the room kept for the jump button eases away with it: the lines do not jump by the button's height",
    async (page, { url }) => {
      await open(page, url, { motion: "full" });
      await openText(page, "genel");
      await endOfList(page);
      // Further up, and the list has taken the scroll in (its handler runs with the next frame): only
      // then does the arrival count instead of scrolling the list back down to it.
      await page.$eval(LIST, (el) => (el.scrollTop -= 900));
      await settle(page, LIST);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.evaluate(() => window.__mock.say(10, "Halvo", "while reading further up"));
      await page.waitForSelector("[data-jump-present]");
      const room = () =>
        page.$eval(LIST, (el) => ({ padding: getComputedStyle(el).paddingBottom, distance: el.scrollHeight - el.scrollTop - el.clientHeight }));
      await until(page, () => getComputedStyle(document.querySelector("[data-message-list=page]")).paddingBottom === "52px").catch(async () =>
        check(false, `room while the button shows: ${(await room()).padding}`),
      );
      // The page's animations held still: reaching the bottom hides the button, and the room it had
      // is still there, so the lines stand where they were.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Animation.enable");
      await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
      await page.$eval(LIST, (el) => (el.scrollTop = el.scrollHeight));
      await page.waitForSelector("[data-jump-present]", { state: "detached" });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const held = await room();
      check(held.padding === "52px" && held.distance < 1, `room as the button goes: ${JSON.stringify(held)}`);
      // Let go, the room eases to the list's usual 8 px and the list stays at its bottom.
      await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        return getComputedStyle(el).paddingBottom === "8px" && el.scrollHeight - el.scrollTop - el.clientHeight < 1;
      }).catch(async () => check(false, `room after the easing: ${JSON.stringify(await room())}`));
    },
  ],
  [
    "Jump to present from far up: the button goes at once and stays gone on the smooth way down, unless the user scrolls back up",
    async (page, { url }) => {
      await page.setViewportSize({ width: 900, height: 600 });
      await open(page, url, { motion: "full" });
      await openText(page, "genel");
      await endOfList(page);
      const farUp = async () => {
        await page.$eval(LIST, (el) => (el.scrollTop = Math.max(200, el.scrollHeight - 4 * el.clientHeight)));
        await settle(page, LIST);
        await page.waitForSelector("[data-jump-present]");
        return page.$eval(LIST, (el) => (el.scrollHeight - el.scrollTop - el.clientHeight) / el.clientHeight);
      };
      const screens = await farUp();
      check(screens > 2, `only ${screens} screens from the end`);
      // Each frame from the press on: is the button there, and how far is the end.
      const record = () =>
        page.evaluate(() => {
          const frames = [];
          window.__frames = frames;
          const tick = () => {
            const el = document.querySelector("[data-message-list=page]");
            frames.push({ button: document.querySelector("[data-jump-present]") !== null, distance: el.scrollHeight - el.scrollTop - el.clientHeight });
            if (window.__frames === frames) requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        });
      const frames = () => page.evaluate(() => ((f) => (window.__frames = null, f))(window.__frames));

      await record();
      await page.click("[data-jump-present]");
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        return el.scrollHeight - el.scrollTop - el.clientHeight < 1;
      });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const down = await frames();
      const gone = down.findIndex((f) => !f.button);
      check(gone >= 0 && down.slice(gone).every((f) => !f.button), `the button on the way down: ${JSON.stringify(down.map((f) => [f.button, Math.round(f.distance)]))}`);
      check(down.some((f) => f.distance > 600), "the way down was a smooth scroll, not a jump");

      // The user turning the wheel back up on the way down is the user's own scroll: far enough up,
      // the button comes back.
      await farUp();
      await page.click("[data-jump-present]");
      await until(page, () => document.querySelector("[data-jump-present]") === null);
      await wheel(page, -2400);
      await page.waitForSelector("[data-jump-present]", { timeout: 10000 }).catch(() => check(false, "no button after the wheel turned back up"));
    },
  ],
  [
    "older history keeps the first visible line within 1 px; the Lobby loads twice, then its start",
    async (page, { url }) => {
      await open(page, url, { chat: "1" });
      const list = "[data-message-list=panel]";
      await page.waitForSelector(`${list} [data-line]`);
      for (const want of [100, 140]) {
        await page.$eval(list, (el) => (el.scrollTop = 0));
        await until(page, () => window.__mock.view().chatLoadingOlder);
        const before = await geometry(page, list);
        await until(page, (n) => !window.__mock.view().chatLoadingOlder && window.__mock.view().chat.filter((l) => l.id !== 0).length >= n, want);
        await page.waitForTimeout(50);
        const after = await offsetOf(page, before.first, list);
        check(Math.abs(after - before.offset) <= 1, `line ${before.first} moved from ${before.offset} to ${after}`);
      }
      check((await page.$(`${list} [data-history-row]`)) === null, "no older row at the start");
      check((await page.locator(`${list} [data-line]`).first().textContent()).includes("message 0"), "the first line");
    },
  ],
  [
    "a reply quote jumps into older history, centred and highlighted; the jump button returns; a second jump highlights again; a missed jump toasts",
    async (page, { url, artifacts }) => {
      await open(page, url, { theme: "light" });
      await openText(page, "genel");
      const quote = () => page.locator(`${LIST} button[title='Show the original message']`).first();
      const jumpOnce = async () => {
        await quote().click();
        await page.waitForSelector(`${LIST} [data-highlight]`, { timeout: 10000 });
        const centred = await page.$eval(LIST, (el) => {
          const n = el.querySelector("[data-highlight]");
          const a = el.getBoundingClientRect();
          const b = n.getBoundingClientRect();
          return { text: n.textContent, off: b.top + b.height / 2 - (a.top + el.clientHeight / 2) };
        });
        check(centred.text.includes("message 3") && Math.abs(centred.off) <= 2, JSON.stringify(centred));
      };
      await jumpOnce();
      await page.screenshot({ path: join(artifacts, "scroll-jump-light.png") });
      await page.waitForSelector("[data-jump-present]");
      await page.waitForSelector(`${LIST} [data-highlight]`, { state: "detached", timeout: 10000 });

      await page.click("[data-jump-present]");
      await until(page, () => !window.__mock.view().chatNewer);
      await until(page, () => document.activeElement?.getAttribute("aria-label") === "Chat message");
      await jumpOnce();

      const missed = await page.evaluate(() => window.__mock.view().chatJumpMissed);
      await page.evaluate((n) => window.__mock.publish({ chatJumpMissed: n + 1 }), missed);
      await page.getByText("The original message is no longer there").waitFor();
    },
  ],
  [
    "a list at the bottom stays there while the composer grows and the window shrinks; one read further up keeps its line",
    async (page, { url }) => {
      const distance = () => page.$eval(LIST, (el) => el.scrollHeight - el.scrollTop - el.clientHeight);
      await open(page, url);
      await openText(page, "genel");
      await endOfList(page);
      const height = () => page.$eval(LIST, (el) => el.clientHeight);
      const before = await height();
      await page.focus("[data-composer=page] textarea");
      for (const t of ["one", "two", "three", "four"]) {
        await page.keyboard.type(t);
        await page.keyboard.press("Shift+Enter");
      }
      await until(page, (h) => document.querySelector("[data-message-list=page]").clientHeight < h - 40, before);
      await settle(page, LIST);
      check((await distance()) < 1, `distance from the bottom with a tall composer: ${await distance()}`);
      await page.setViewportSize({ width: 1280, height: 560 });
      await until(page, (h) => document.querySelector("[data-message-list=page]").clientHeight < h - 200, before);
      await settle(page, LIST);
      check((await distance()) < 1, `distance from the bottom in a lower window: ${await distance()}`);
      check((await page.$("[data-jump-present]")) === null, "no jump button at the bottom");

      await wheel(page, -300);
      await settle(page, LIST);
      const reading = await geometry(page);
      const tall = await height();
      await page.focus("[data-composer=page] textarea");
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Backspace");
      await until(page, (h) => document.querySelector("[data-message-list=page]").clientHeight > h, tall);
      await settle(page, LIST);
      const after = await offsetOf(page, reading.first);
      check(after !== null && Math.abs(after - reading.offset) <= 1, `line ${reading.first} at ${after}, was ${reading.offset}`);
    },
  ],
  [
    "a channel left in the middle opens at the same line and height; one left at the bottom opens at the bottom",
    async (page, { url }) => {
      await open(page, url);
      await openText(page, "genel");
      await wheel(page, -700);
      await settle(page, LIST);
      const left = await geometry(page);
      await openText(page, "links");
      await openText(page, "genel");
      const back = await offsetOf(page, left.first);
      check(back !== null && Math.abs(back - left.offset) <= 1, `line ${left.first} at ${back}, was ${left.offset}`);

      await page.focus(LIST);
      await page.keyboard.press("End");
      // The reading position is kept from the list's scroll events: leave only once the list is at its end.
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        return el.scrollHeight - el.scrollTop - el.clientHeight < 1;
      });
      await settle(page, LIST);
      await openText(page, "links");
      await openText(page, "genel");
      await until(page, () => {
        const el = document.querySelector("[data-message-list=page]");
        return el.scrollHeight - el.scrollTop - el.clientHeight < 1;
      });
    },
  ],
  [
    "the day pill names the day being read, never a lone Today",
    async (page, { url }) => {
      /** The pill as shown and as the dividers' places say it should be. */
      const pill = (p) =>
        p.$eval(LIST, (el) => {
          const top = el.getBoundingClientRect().top;
          const days = [...el.querySelectorAll("[data-day]")].map((d) => ({ label: d.dataset.day, top: d.getBoundingClientRect().top - top, bottom: d.getBoundingClientRect().bottom - top }));
          const past = days.filter((d) => d.bottom <= 4);
          const last = past.pop() ?? null;
          const next = days.find((d) => d.bottom > 4) ?? null;
          const lone = days.length === 1 && days[0].label === "Today";
          const want = last && !lone && !(next && next.top < 32) ? last.label : null;
          return { shown: document.querySelector("[data-day-pill]")?.textContent ?? null, want, lone };
        });

      // genel's 60 lines span five hours: one "Today" divider, unless they reach back past midnight.
      await open(page, url);
      await openText(page, "genel");
      await wheel(page, -500);
      await settle(page, LIST);
      const plain = await pill(page);
      check(plain.shown === plain.want && (!plain.lone || plain.shown === null), JSON.stringify(plain));
      await page.close();

      const p2 = await page.context().newPage();
      await open(p2, url, { query: "&days" });
      await openText(p2, "genel");
      let named = 0;
      for (let k = 0; k < 6; k++) {
        await wheel(p2, -600);
        await settle(p2, LIST);
        const at = await pill(p2);
        check(at.shown === at.want, JSON.stringify(at));
        if (at.want !== null) named++;
      }
      check(named > 0, "the pill named a day at least once");
      await p2.close();
    },
  ],
  [
    "a long window draws the lines around its divider first, draws earlier ones in place as the reader scrolls up, and centres a jumped-to line it had not drawn",
    async (page, { url }) => {
      await page.setViewportSize({ width: 900, height: 600 });
      await open(page, url, { query: "&long" });
      await openText(page, "genel");
      await page.waitForSelector(`${LIST} [data-new-row]`);
      const drawnLines = () => page.$$eval(`${LIST} [data-line]`, (els) => els.length);
      const size = await page.evaluate(() => window.__mock.view().chat.length);
      const opened = await drawnLines();
      check(size === 500 && opened < 150, `${opened} of ${size} lines drawn`);
      await settle(page, LIST);
      // The unread lines are few, so the divider shows as far up as the end of the list lets it.
      const at = await geometry(page);
      check(at.newRow >= 24 - 1 && at.distance < 1, `divider at ${at.newRow}, ${at.distance} px above the end`);

      // At the top of what is drawn, earlier lines come above and the line on screen stays put.
      for (let k = 0; k < 3; k++) {
        const drawn = await drawnLines();
        const top = await page.$eval(LIST, (el) => {
          el.scrollTop = 0;
          const first = el.querySelector("[data-message-id]");
          return { id: Number(first.dataset.messageId), offset: first.getBoundingClientRect().top - el.getBoundingClientRect().top };
        });
        await until(page, (n) => document.querySelectorAll("[data-message-list=page] [data-line]").length > n, drawn);
        await settle(page, LIST);
        const offset = await offsetOf(page, top.id);
        check(offset !== null && Math.abs(offset - top.offset) <= 1, `line ${top.id} at ${offset}, was at ${top.offset}`);
      }

      // A jump to a line of the window that is not drawn yet.
      const target = await page.evaluate(() => {
        const v = window.__mock.view();
        const drawn = new Set([...document.querySelectorAll("[data-message-list=page] [data-message-id]")].map((n) => Number(n.dataset.messageId)));
        // One in the middle of the part not drawn, clear of the window's top and its history row.
        const undrawn = v.chat.filter((l) => l.id !== 0 && l.from !== null && !drawn.has(l.id));
        const line = undrawn[Math.floor(undrawn.length / 2)];
        window.__mock.publish({ chatJump: { seq: v.chatJump.seq + 1, id: line.id } });
        return line.id;
      });
      await until(page, (want) => document.querySelector(`[data-message-list=page] [data-message-id="${want}"][data-highlight]`) !== null, target, 5000);
      const centred = await page.$eval(LIST, (el, want) => {
        const n = el.querySelector(`[data-message-id="${want}"]`);
        return n.getBoundingClientRect().top - el.getBoundingClientRect().top - (el.clientHeight - n.offsetHeight) / 2;
      }, target);
      check(Math.abs(centred) <= 2, `the jumped-to line is ${centred} px off the centre`);
      await endOfList(page);
    },
  ],
  [
    "a long window that opens at its newest lines shows a full list at its end in the first frame and draws the lines above after it, nothing on screen moving; where they leave room, the first frame draws them all",
    async (page, { url }) => {
      // The first frame of a window of 500 lines, as its first animation frame finds it, and the list
      // once it is at rest.
      const opening = async (height) => {
        await page.setViewportSize({ width: 900, height });
        await page.evaluate(() => {
          const el = document.querySelector("[data-message-list=page]");
          const shot = () => {
            const top = el.getBoundingClientRect().top;
            const lines = [...el.querySelectorAll("[data-line]")];
            const last = lines.at(-1);
            return {
              drawn: lines.length,
              distance: el.scrollHeight - el.scrollTop - el.clientHeight,
              room: lines[0].getBoundingClientRect().top - top,
              last: last.dataset.line,
              offset: last.getBoundingClientRect().top - top,
            };
          };
          window.__opening = new Promise((resolve) => {
            const watch = new MutationObserver(() => {
              watch.disconnect();
              requestAnimationFrame(() => resolve(shot()));
            });
            watch.observe(el, { childList: true, subtree: true });
          });
          window.__shot = shot;
          // A window of another 500 lines in links, which no background message disturbs.
          const v = window.__mock.view();
          const chat = Array.from({ length: 500 }, (_, k) => ({ ...v.chat[k % v.chat.length], id: 900_000 + k, tsMs: v.chat[0].tsMs + k * 60_000, reactions: [], previews: [], files: [] }));
          window.__mock.publish({ chat, chatEpoch: v.chatEpoch + 1, chatDivider: null, chatMore: false, chatJump: { seq: 0, id: 0 } });
        });
        const first = await page.evaluate(() => window.__opening);
        await settle(page, LIST);
        return { first, after: await page.evaluate(() => window.__shot()) };
      };
      await open(page, url);
      await openText(page, "links");
      await endOfList(page);

      const { first, after } = await opening(600);
      check(first.drawn < after.drawn, `${first.drawn} lines in the first frame, ${after.drawn} after it`);
      check(first.room <= 0 && Math.abs(first.distance) < 1, `the first frame: ${first.room} px of room above its lines, ${first.distance} px above the end`);
      check(after.last === first.last && Math.abs(after.offset - first.offset) <= 1 && after.distance < 1, `the last line at ${after.offset} px, was at ${first.offset}; ${after.distance} px above the end`);

      // A list taller than the first lines: they would leave room above them, so all are drawn at once.
      const tall = await opening(1600);
      check(tall.first.drawn === tall.after.drawn && tall.first.distance < 1, `${tall.first.drawn} lines in the first frame, ${tall.after.drawn} after it`);
    },
  ],
  [
    "a long window read up in history keeps what it drew; at the bottom it lets its earliest drawn lines go as lines arrive, standing at the end",
    async (page, { url }) => {
      await page.setViewportSize({ width: 900, height: 600 });
      await open(page, url, { query: "&long", motion: "full" });
      await openText(page, "genel");
      await page.waitForSelector(`${LIST} [data-new-row]`);
      const drawnLines = () => page.$$eval(`${LIST} [data-line]`, (els) => els.length);
      await settle(page, LIST);
      // The reader's own turn of the wheel ends following the divider (which pictures loading late
      // would otherwise bring back into place), then up in history until more than the list keeps at
      // its end are drawn.
      await wheel(page, -300);
      while ((await drawnLines()) <= 160) {
        const drawn = await drawnLines();
        await page.$eval(LIST, (el) => (el.scrollTop = 0));
        await until(page, (n) => document.querySelectorAll("[data-message-list=page] [data-line]").length > n, drawn, 10000);
        await settle(page, LIST);
      }
      const drawn = await drawnLines();
      const reading = await geometry(page);
      for (const t of ["one", "two", "three"]) await page.evaluate((x) => window.__mock.say(10, "Halvo", x), t);
      await until(page, () => [...document.querySelectorAll("[data-message-list=page] [data-line]")].some((n) => n.textContent.includes("three")));
      await settle(page, LIST);
      const still = await geometry(page);
      check((await drawnLines()) >= drawn + 3, `${await drawnLines()} lines drawn up in history, were ${drawn}`);
      check(still.first === reading.first && Math.abs(still.offset - reading.offset) <= 1, "reading position unchanged by arrivals");

      // Back at the bottom, the earliest drawn lines go, and the list stays at the end through arrivals.
      await endOfList(page);
      await until(page, () => document.querySelectorAll("[data-message-list=page] [data-line]").length <= 150, undefined, 10000);
      for (let k = 0; k < 60; k++) {
        await page.evaluate((x) => window.__mock.say(10, "Halvo", `arrival ${x}`), k);
        // It comes to rest at the end with the new line drawn and at most 150 lines drawn.
        await until(page, (x) => {
          const el = document.querySelector("[data-message-list=page]");
          const lines = [...el.querySelectorAll("[data-line]")];
          return lines.length <= 150 && lines.some((n) => n.textContent.includes(`arrival ${x}`)) && el.scrollHeight - el.scrollTop - el.clientHeight < 1;
        }, k, 10000).catch(async () => {
          const at = await geometry(page);
          check(false, `after arrival ${k}: ${at.distance} px above the end, ${await drawnLines()} lines drawn`);
        });
      }
      check((await drawnLines()) >= 100, `${await drawnLines()} lines drawn at the end`);
    },
  ],
  [
    "one author posting on and on while the list follows keeps at most 150 lines drawn, the first of them heading its group",
    async (page, { url }) => {
      await page.setViewportSize({ width: 900, height: 600 });
      await open(page, url);
      // A channel the demo's background chatter leaves alone, so that one author posts every new line.
      await openText(page, "links");
      await endOfList(page);
      // The lines go straight into the window, one at a time and each drawn at the end before the next,
      // as a chatty bot posts: the demo's own delivery would set an unread divider whenever the list
      // was not at its end for a moment, and that divider would start a new group.
      await page.evaluate(() => window.__mock.say(11, "Halvo", "post 0"));
      for (let k = 0; k < 240; k++) {
        if (k > 0) {
          await page.evaluate((x) => {
            const v = window.__mock.view();
            const last = v.chat.at(-1);
            window.__mock.publish({ chat: [...v.chat, { ...last, id: last.id + 1, text: `post ${x}` }], chatSeq: v.chatSeq + 1 });
          }, k);
        }
        await until(page, (x) => {
          const el = document.querySelector("[data-message-list=page]");
          const lines = [...el.querySelectorAll("[data-line]")];
          return lines.length <= 150 && lines.at(-1).textContent.includes(`post ${x}`) && el.scrollHeight - el.scrollTop - el.clientHeight < 1;
        }, k, 10000).catch(async () => {
          const at = await geometry(page);
          check(false, `after post ${k}: ${at.distance} px above the end, ${await page.$$eval(`${LIST} [data-line]`, (els) => els.length)} lines drawn`);
        });
      }
      const drawn = await page.$eval(LIST, (el) => {
        const lines = [...el.querySelectorAll("[data-line]")];
        return { count: lines.length, headed: lines[0].querySelector("[aria-label=\"Halvo's profile\"]") !== null, groups: el.querySelectorAll("[data-group]").length };
      });
      check(drawn.count >= 100 && drawn.headed && drawn.groups === 1, JSON.stringify(drawn));
      // The lines that went (about 140) are not held by the page (a ref, an observer, a cache of
      // rendered lines): after a collection at most the last of them may still be pointed at.
      const held = await linesOutOfTheDocument(page);
      check(held <= 2, `${held} line elements out of the document still held after a collection`);
    },
  ],
];

/** How many line elements out of the document are still alive after a full collection of the page's heap. */
async function linesOutOfTheDocument(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("HeapProfiler.collectGarbage");
    const proto = await cdp.send("Runtime.evaluate", { expression: "Element.prototype" });
    const found = await cdp.send("Runtime.queryObjects", { prototypeObjectId: proto.result.objectId });
    const { result } = await cdp.send("Runtime.callFunctionOn", {
      objectId: found.objects.objectId,
      // The prototypes of the element classes are found too, and are no elements.
      functionDeclaration: `function () {
        const out = (e) => { try { return !e.isConnected && e.hasAttribute("data-line"); } catch { return false; } };
        return this.filter(out).length;
      }`,
      returnByValue: true,
    });
    return result.value;
  } finally {
    await cdp.detach();
  }
}
