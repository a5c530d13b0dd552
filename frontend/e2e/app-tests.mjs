// Browser tests of the application root, the connect screen, invites, the connection banner and the
// update button, all against the demo server with its real timings (waits have timeouts, no sleeps
// stand in for a condition).
import { join } from "node:path";
import { check } from "./harness.mjs";

/** Opens the page at `query` with motion reduced (and a theme when given). */
async function open(page, url, query = "", theme = null) {
  await page.addInitScript((t) => {
    if (t) localStorage.setItem("dovrin.theme", t);
    localStorage.setItem("dovrin.motion", "reduced");
  }, theme);
  await page.goto(`${url}/${query}`);
  await page.waitForSelector("[data-screen]");
}

const text = (page, selector) => page.textContent(selector).then((t) => (t ?? "").replace(/\s+/g, " ").trim());
const waitText = (page, selector, want, timeout = 30000) =>
  page.waitForFunction(
    ([s, w]) => (document.querySelector(s)?.textContent ?? "").replace(/\s+/g, " ").includes(w),
    [selector, want],
    { timeout },
  );
const title = (page) => page.title();

/**
 * Starts keeping every text the element at `selector` shows from now on, each with whether it is disabled,
 * read at each change of the document: a state that a starved page replaces before its next frame (or
 * before a poll of the test) is kept too. Read them with `waitSeen`.
 */
const record = (page, selector) =>
  page.evaluate((s) => {
    const seen = [];
    (window.__seen ??= {})[s] = seen;
    const note = () => {
      const el = document.querySelector(s);
      const now = { text: (el?.textContent ?? "").replace(/\s+/g, " ").trim(), disabled: el?.disabled === true };
      const last = seen.at(-1);
      if (!last || last.text !== now.text || last.disabled !== now.disabled) seen.push(now);
    };
    note();
    new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  }, selector);

/**
 * Waits until the texts recorded for `selector` hold each of `wants` in this order (each a part of one text,
 * later ones in later texts), and returns the recorded entries that matched, one per want. The bound is for
 * a page that never gets there; the states themselves are not timed.
 */
async function waitSeen(page, selector, wants, timeout = 60000) {
  const matched = await page.waitForFunction(
    ([s, ws]) => {
      const seen = window.__seen?.[s] ?? [];
      const found = [];
      let i = 0;
      for (const w of ws) {
        while (i < seen.length && !seen[i].text.includes(w)) i++;
        if (i === seen.length) return false;
        found.push(seen[i++]);
      }
      return found;
    },
    [selector, wants],
    { timeout, polling: 100 },
  );
  return matched.jsonValue();
}

async function shoot(page, artifacts, name) {
  await page.evaluate(() => document.fonts.ready);
  // Let the wave reach its resting phase before the picture is taken.
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(artifacts, name) });
}

export const appTests = [
  [
    "connect screen and lobby screenshots in both themes",
    async (page, { url, artifacts }) => {
      for (const theme of ["light", "dark"]) {
        await open(page, url, "", theme);
        await page.waitForSelector("#connect-server");
        await shoot(page, artifacts, `connect-${theme}.png`);
        await page.click("[data-testid=connect-button]");
        await page.waitForSelector("[data-testid=stage] [data-person=Orsvik]", { timeout: 60000 });
        await shoot(page, artifacts, `lobby-${theme}.png`);
      }
    },
  ],
  [
    "the first drawing is set in the page's text face, so it is laid out once",
    async (page, { url }) => {
      await page.addInitScript(() => {
        new MutationObserver((_, watch) => {
          const root = document.getElementById("root");
          if (!root?.firstElementChild) return;
          watch.disconnect();
          window.__faceAtFirstDrawing = document.fonts.check('1em "Host Grotesk Variable"');
        }).observe(document, { subtree: true, childList: true });
      });
      await open(page, url);
      check((await page.evaluate(() => window.__faceAtFirstDrawing)) === true, "the face was in before the root was filled");
    },
  ],
  [
    "connect, lobby, a dropped connection with its countdown, reconnect, disconnect",
    async (page, { url }) => {
      await open(page, url);
      check((await text(page, "h1")) === "Welcome back", "returning user's heading");
      check((await page.inputValue("#connect-name")) === "Tavrin", "remembered name");
      check((await text(page, "[data-testid=demo-pill]")) === "Demo mode · simulated server · CtrlK for commands", "demo pill");
      check((await title(page)) === "Dovrin", "title before connecting");

      await record(page, "[data-testid=connect-button]");
      await page.click("[data-testid=connect-button]");
      const [connecting] = await waitSeen(page, "[data-testid=connect-button]", ["Connecting…"]);
      check(connecting.disabled, "Connect is disabled while connecting");
      await page.waitForSelector("[data-testid=stage]", { timeout: 60000 });
      check((await title(page)) === "Dovrin — Homelab", `title ${await title(page)}`);
      const lobby = await page.$$eval("[data-members=Lobby] li", (els) => els.map((e) => e.dataset.member));
      check(lobby.join() === "Tavrin,Quenra,Halvo,Orsvik", `lobby ${lobby}`);
      check((await page.$("[data-testid=demo-pill]")) === null, "no demo pill in the main layout");

      const banner = "[data-testid=connection-banner]";
      await record(page, banner);
      await record(page, "[data-toast=ok]");
      const dropped = Date.now();
      await page.evaluate(() => window.__mock.drop());
      await page.waitForSelector(banner, { timeout: 60000 });
      check((await page.$("[data-stale]")) !== null, "stale while reconnecting");
      const [lost] = await waitSeen(page, banner, ["Connection lost. Retrying in 3s", "Retrying in 2s", "Retrying in 1s", "Reconnecting (try 2)…"]);
      check(lost.text.includes("The server closed the connection."), `the error's hint: ${lost.text}`);
      await page.waitForSelector(banner, { state: "detached", timeout: 60000 });
      const took = Date.now() - dropped;
      // The countdown is not cut short.
      check(took > 3700, `reconnected after ${took} ms`);
      await waitSeen(page, "[data-toast=ok]", ["Reconnected"]);
      check((await page.$("[data-stale]")) === null, "no longer stale");

      await page.click("[data-testid=server-header]");
      await page.click("[role=menuitem]:has-text('Disconnect')");
      await page.waitForSelector("[data-testid=connect-screen]", { timeout: 60000 });
      check((await title(page)) === "Dovrin", "title after disconnecting");
    },
  ],
  [
    "the banner's Disconnect ends a reconnect",
    async (page, { url }) => {
      await open(page, url, "?auto");
      await page.waitForSelector("[data-testid=stage]", { timeout: 60000 });
      await page.evaluate(() => window.__mock.drop());
      await page.click("[data-testid=connection-banner] button");
      await page.waitForSelector("[data-testid=connect-screen]", { timeout: 60000 });
      await page.waitForTimeout(0);
      const kind = await page.evaluate(() => window.__mock.view().conn.kind);
      check(kind === "idle", `connection ${kind}`);
    },
  ],
  [
    "connection errors land on their fields; a long name is refused before any submit",
    async (page, { url }) => {
      await open(page, url);
      await page.fill("#connect-server", "down.example:47000");
      await page.click("[data-testid=connect-button]");
      await waitText(page, "[data-testid=connect-screen]", "Server not reachable");
      check((await text(page, "[data-testid=connect-screen]")).includes("Is Tailscale connected and the server running?"), "hint above Connect");
      check((await page.getAttribute("#connect-server", "aria-invalid")) === "true", "server field invalid");

      await page.fill("#connect-server", "100.96.14.2:47000");
      await page.fill("#connect-token", "WRONG-token");
      await page.click("[data-testid=connect-button]");
      await waitText(page, "[data-testid=connect-screen]", "Wrong token — ask the owner for a new one.");

      await page.fill("#connect-server", "nohost");
      await page.click("[data-testid=connect-button]");
      await waitText(page, "[data-testid=connect-screen]", "Use host:port, e.g. 100.101.102.103:47000");
      check(await page.evaluate(() => document.activeElement?.id === "connect-server"), "focus in the server field");

      await page.fill("#connect-server", "h.example:47000");
      await page.fill("#connect-name", "x".repeat(33));
      await waitText(page, "[data-testid=connect-screen]", "Keep it under 32 characters");
    },
  ],
  [
    "a refused connect offers no Recent row for the server still in the field, blanks and all",
    async (page, { url }) => {
      await open(page, url);
      // Pasted addresses often carry a blank; the server remembered is the trimmed one.
      await page.fill("#connect-server", "100.96.14.2:47000 ");
      await page.fill("#connect-token", "wrong-token");
      await page.click("[data-testid=connect-button]");
      await waitText(page, "[data-testid=connect-screen]", "Wrong token — ask the owner for a new one.");
      check((await page.evaluate(() => window.__mock.view().server)) === "100.96.14.2:47000", "the remembered server is trimmed");
      check((await page.$("[data-testid=connect-screen] >> text=/^Recent:/")) === null, "no Recent row pushing Connect down");
      // A different server in the field still gets the remembered one offered.
      await page.fill("#connect-server", "100.96.14.3:47000");
      await page.waitForSelector("[data-testid=connect-screen] >> text=/^Recent: 100.96.14.2:47000/");
    },
  ],
  [
    "an invite link pasted on first run fills the join card; typed links are read only on blur",
    async (page, { url }) => {
      await open(page, url, "?fresh");
      check((await text(page, "h1")) === "Welcome to Dovrin", "first-run heading");
      check(await page.evaluate(() => document.activeElement?.id === "connect-invite"), "the open invite field has focus");
      await page.fill("#connect-invite", "dovrin://join?host=ev.homelab.test&port=47000&token=tok-1&name=Drenna");
      await waitText(page, "[data-testid=invite-filled]", "Filled in from the invite. Check your name, then connect.");
      const values = await Promise.all(["#connect-server", "#connect-name", "#connect-token", "#connect-invite"].map((s) => page.inputValue(s)));
      check(values.join("|") === "ev.homelab.test:47000|Drenna|tok-1|", `fields ${values}`);
      await page.waitForFunction(() => document.activeElement?.dataset.testid === "connect-button", null, { timeout: 60000 });

      await page.focus("#connect-invite");
      await page.keyboard.type("dovrin://join?host=h&port=0&token=t");
      check(!(await text(page, "[data-testid=connect-screen]")).includes("That link doesn't work"), "not read while typing");
      await page.focus("#connect-name");
      await waitText(page, "[data-testid=connect-screen]", "That link doesn't work: its port is not valid.");
      check((await page.inputValue("#connect-server")) === "ev.homelab.test:47000", "a bad link leaves the fields");
    },
  ],
  [
    "an invite opened from outside: the join card when idle, the dialog when connected",
    async (page, { url }) => {
      await open(page, url, "?invite");
      await waitText(page, "h1", "Join Ev sunucusu?");
      check((await page.inputValue("#connect-name")) === "Drenna", "the invite's name");
      check((await page.inputValue("#connect-server")) === "ev.homelab.test:47000", "the invite's server");
      await page.click("text=Cancel");
      await waitText(page, "h1", "Welcome back");
      check((await page.inputValue("#connect-name")) === "Tavrin", "rebuilt from the remembered values");

      await page.goto(`${url}/?auto&invite`);
      const dialog = "[role=dialog][aria-label='Join Ev sunucusu?']";
      await page.waitForSelector(dialog, { timeout: 60000 });
      const said = await text(page, dialog);
      // The invite arrives 1.5 s after start: it names the server by its name once connected, else by address.
      check(/You opened an invite to ev\.homelab\.test:47000\. Joining disconnects you from (Homelab|100\.96\.14\.2:47000)\./.test(said), said);
      check(await page.evaluate(() => document.activeElement?.textContent === "Cancel"), "Cancel has focus");
      await page.click(`${dialog} >> button >> text="Connect"`);
      await page.waitForFunction(() => document.title === "Dovrin — Homelab" && window.__mock.view().server === "ev.homelab.test:47000", null, {
        timeout: 60000,
      });
    },
  ],
  [
    "the update button: install out of a call, a confirmation in a call",
    async (page, { url }) => {
      await open(page, url, "?update");
      const button = "[data-testid=update-button]";
      await waitText(page, button, "Update to 0.5.0", 60000);
      await record(page, button);
      await page.click(button);
      const [downloading] = await waitSeen(page, button, ["Downloading", "Restarting…", "Try update again"]);
      check(downloading.disabled, "disabled while downloading");

      await page.goto(`${url}/?update&auto`);
      await page.waitForSelector("[data-testid=rail] [data-testid=update-button]", { timeout: 60000 });
      await page.click("[data-testid=rail] [data-testid=update-button]");
      const dialog = "[role=dialog][aria-label='Install the update']";
      await waitText(page, dialog, "Install now?Dovrin restarts when the download is done. You leave the channel and connect again.");
      await page.click(`${dialog} >> text=Later`);
      await page.waitForSelector(dialog, { state: "detached", timeout: 60000 });
      check((await text(page, "[data-testid=update-button]")) === "Update to 0.5.0", "nothing installed");
    },
  ],
  [
    "window shortcuts: mute and deafen, the shortcuts dialog, and the title of a named server",
    async (page, { url }) => {
      await open(page, url, "?auto&servername=Attic");
      await page.waitForSelector("[data-testid=call-controls]", { timeout: 60000 });
      check((await title(page)) === "Dovrin — Attic", "title");
      await page.keyboard.press("Control+Shift+M");
      await page.waitForSelector("[data-testid=call-controls] [aria-label='Unmute microphone']", { timeout: 60000 });
      await page.keyboard.press("Control+Shift+D");
      await page.waitForSelector("[data-testid=call-controls] [aria-label=Undeafen]", { timeout: 60000 });
      await page.keyboard.press("Control+Shift+D");
      await page.waitForSelector("[data-testid=call-controls] [aria-label='Unmute microphone']", { timeout: 60000 });
      await page.keyboard.press("?");
      await page.waitForSelector("[role=dialog][aria-label='Keyboard shortcuts']", { timeout: 60000 });
      check((await text(page, "[role=dialog]")).includes("Deafen or undeafen"), "the shortcut table");
      await page.keyboard.press("Escape");
      await page.waitForSelector("[role=dialog]", { state: "detached", timeout: 60000 });
    },
  ],
];
