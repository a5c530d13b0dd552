// Browser tests of the composer's drafts against the demo server: stored drafts mark their channels
// in the rail with a pencil (not the open one), and the mark is part of the row's name.
import { check } from "./harness.mjs";

async function open(page, url) {
  await page.addInitScript(() => {
    localStorage.setItem("dovrin.motion", "reduced");
    localStorage.setItem("dovrin.callChatOpen", "0");
  });
  await page.goto(`${url}/?auto`);
  await page.waitForSelector("[data-testid=stage]", { timeout: 8000 });
}

const row = (page, name) => page.locator(`[data-text-channel='${name}']`);

export const composerTests = [
  [
    "a stored draft puts a pencil on its channel's row, except while that channel is open",
    async (page, { url }) => {
      await open(page, url);
      const { server, texts } = await page.evaluate(() => {
        const v = window.__mock.view();
        return { server: v.server, texts: v.channels.filter((c) => c.kind === "text").map((c) => ({ id: c.id, name: c.name })) };
      });
      check(texts.length >= 2, `text channels ${JSON.stringify(texts)}`);
      const [a, b] = texts;
      await page.evaluate(
        ([key, stale]) =>
          localStorage.setItem(
            "drafts.v1",
            JSON.stringify({
              [key]: { text: "half a thought", tokens: [], at: Date.now() - 60_000 },
              [stale]: { text: "a month old", tokens: [], at: Date.now() - 31 * 86_400_000 },
            }),
          ),
        [`${server}#${a.id}`, `${server}#${b.id}`],
      );
      await page.reload();
      await page.waitForSelector("[data-testid=stage]", { timeout: 8000 });
      check((await row(page, a.name).locator("[data-draft-mark]").count()) === 1, "pencil on the channel with a draft");
      check((await row(page, a.name).getAttribute("aria-label")).includes(", draft"), await row(page, a.name).getAttribute("aria-label"));
      check((await row(page, b.name).locator("[data-draft-mark]").count()) === 0, "no pencil for a 30-day-old draft");
      await row(page, a.name).click();
      await page.waitForSelector(`[data-text-channel='${a.name}'][aria-current=page]`);
      check((await row(page, a.name).locator("[data-draft-mark]").count()) === 0, "no pencil on the open channel");
      check(!(await row(page, a.name).getAttribute("aria-label")).includes("draft"), "no draft in the open row's name");
    },
  ],
];
