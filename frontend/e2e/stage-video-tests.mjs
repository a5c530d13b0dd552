// Browser tests of the call stage's keyboard, calm mode and narrow-window rail, with the demo's
// camera video on the stage.
import { check } from "./harness.mjs";
import { openCall } from "./video-tests.mjs";

const focusedTile = (page) => page.evaluate(() => document.activeElement?.dataset.tile ?? null);

export const stageVideoTests = [
  [
    "arrow keys move the focus along the strip without wrapping, the watched screen included",
    async (page, { url }) => {
      await openCall(page, url);
      await page.click("[data-person=Halvo] >> text=Watch screen");
      await page.waitForSelector("[data-tile=screen]", { timeout: 10000 });
      // The screen is the focus tile until someone is pinned; then it joins the strip.
      await page.dblclick("[data-person=Quenra]");
      await page.waitForSelector("[data-testid=tile-area][data-focus='2']", { timeout: 10000 });
      const order = await page.evaluate(() => {
        const area = document.querySelector("[data-testid=tile-area]");
        return [...area.querySelectorAll("[data-tile][tabindex='0']")]
          .filter((t) => getComputedStyle(t).visibility !== "hidden")
          .sort((a, b) => a.getBoundingClientRect().y - b.getBoundingClientRect().y)
          .map((t) => t.dataset.tile);
      });
      check(order.length >= 3 && order.includes("screen"), `strip tiles ${order}`);
      await page.focus(`[data-tile="${order[0]}"]`);
      await page.keyboard.press("ArrowUp");
      check((await focusedTile(page)) === order[0], "no wrap at the start");
      for (let i = 1; i < order.length; i++) {
        await page.keyboard.press("ArrowDown");
        check((await focusedTile(page)) === order[i], `step ${i}: ${await focusedTile(page)} instead of ${order[i]}`);
      }
      await page.keyboard.press("ArrowDown");
      check((await focusedTile(page)) === order.at(-1), "no wrap at the end");
      await page.keyboard.press("ArrowLeft");
      check((await focusedTile(page)) === order.at(-1), "Left does nothing on a right strip");
      await page.keyboard.press("ArrowUp");
      check((await focusedTile(page)) === order.at(-2), "back up");
    },
  ],
  [
    "with video on the stage the call controls fade out after 3 s of calm and come back on a key press",
    async (page, { url }) => {
      await openCall(page, url);
      await page.waitForSelector("[data-camera][data-shown]", { timeout: 10000 });
      await page.mouse.move(5, 5);
      await page.waitForSelector("[data-calm] [data-testid=call-controls]", { state: "attached", timeout: 10000 });
      await page.waitForFunction(() => getComputedStyle(document.querySelector("[data-testid=call-controls]").parentElement.parentElement).opacity === "0", null, { timeout: 10000 });
      await page.keyboard.press("Shift");
      await page.waitForFunction(() => {
        const box = document.querySelector("[data-testid=call-controls]").parentElement.parentElement;
        return !box.hasAttribute("data-calm") && getComputedStyle(box).opacity === "1";
      }, null, { timeout: 10000 });
    },
  ],
  [
    "a click on Leave in the same instant the pointer lands on the faded controls leaves the channel",
    async (page, { url }) => {
      await openCall(page, url);
      await page.waitForSelector("[data-camera][data-shown]", { timeout: 10000 });
      await page.mouse.move(5, 5);
      await page.waitForFunction(() => getComputedStyle(document.querySelector("[data-testid=call-controls]").parentElement.parentElement).opacity === "0", null, { timeout: 10000 });
      const leave = await page.locator("[data-testid=call-controls] [aria-label='Leave channel']").boundingBox();
      // One move and the press with nothing between them, as a pointer that jumps there and clicks at once.
      await page.mouse.click(leave.x + leave.width / 2, leave.y + leave.height / 2);
      await page.waitForSelector("text=You're not in a channel", { timeout: 10000 });
    },
  ],
  [
    "at 700 px the stage's Channels button opens the rail as a drawer, closed by Escape, by the scrim and by joining a channel",
    async (page, { url }) => {
      await openCall(page, url, "", [700, 700]);
      const drawer = page.locator("[data-rail-drawer]");
      await page.getByRole("button", { name: "Channels", exact: true }).click();
      await drawer.waitFor();
      await page.keyboard.press("Escape");
      await drawer.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Channels", exact: true }).click();
      await drawer.waitFor();
      await page.mouse.click(680, 400);
      await drawer.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Channels", exact: true }).click();
      await drawer.waitFor();
      await drawer.getByText("Late night").click();
      await drawer.waitFor({ state: "detached" });
      await page.waitForSelector("[data-testid=stage-channel] >> text=Late night", { timeout: 10000 });
      // Widening the window closes an open drawer and brings the rail back beside the stage.
      await page.getByRole("button", { name: "Channels", exact: true }).click();
      await drawer.waitFor();
      await page.setViewportSize({ width: 900, height: 700 });
      await drawer.waitFor({ state: "detached" });
      check((await page.getByRole("button", { name: "Channels", exact: true }).count()) === 0, "no Channels button at 900 px");
    },
  ],
];
