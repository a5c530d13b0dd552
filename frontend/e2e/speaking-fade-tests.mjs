// Browser tests of the speaking fades where the shell says the page is painted in software: the fade
// clock moves them on a few times a second along their own curve, and ends each at the step from which
// what is left of it would move no colour channel by half a level.
import { check } from "./harness.mjs";
import { callView, openInShell } from "./shell-meter-tests.mjs";

const HALF_LEVEL = 0.5 / 255;

export const speakingFadeTests = [
  [
    "painted in software, a tile's speaking tint and border fade out in steps and end once what is left shows no more",
    async (page, { url }) => {
      const { view, speaker } = await callView(page, url);
      await openInShell(page, url, view, {});
      // The fades of the first picture over: the tint at its full 8 %, nothing running.
      await page.waitForFunction((id) => {
        const tint = document.querySelector(`[data-tile="${id}"] > [data-stepped-fade]`);
        return tint !== null && getComputedStyle(tint).opacity === "0.08" && tint.getAnimations().length === 0;
      }, speaker);
      // Every frame's opacity of the tile's tint and border, from the change until both are still.
      const frames = await page.evaluate(
        ([v, id]) =>
          new Promise((resolve) => {
            const tile = document.querySelector(`[data-tile="${id}"]`);
            const [tint, border] = [...tile.querySelectorAll(":scope > [data-stepped-fade]")];
            const seen = [];
            const start = performance.now();
            const sample = () => {
              const t = performance.now() - start;
              seen.push({ t, tint: Number(getComputedStyle(tint).opacity), border: Number(getComputedStyle(border).opacity), running: tint.getAnimations().length + border.getAnimations().length });
              return t;
            };
            const frame = () => {
              if (sample() < 800) requestAnimationFrame(frame);
              else resolve(seen);
            };
            sample();
            window.__ring("state", { ...v, users: v.users.map((u) => ({ ...u, speaking: false })) });
            requestAnimationFrame(frame);
          }),
        [view, speaker],
      );
      const steps = (key) => frames.map((f) => f[key]).filter((x, i, all) => i === 0 || x !== all[i - 1]);
      const end = frames.find((f) => f.tint === 0 && f.border === 0 && f.running === 0);
      const report = `tint ${steps("tint")}, border ${steps("border")}, still at ${end?.t.toFixed(0)} ms`;
      check(end !== undefined, `the fades never ended: ${report}`);
      for (const [key, from] of [
        ["tint", 0.08],
        ["border", 1],
      ]) {
        const values = steps(key);
        const between = values.filter((x) => x > 0 && x < from);
        // Stepped: a few values in between, not one a frame; the last of them still shows, and the fade
        // went on no further than that: the next one would have left under half a level.
        check(values[0] === from && values.at(-1) === 0 && between.length >= 1 && between.length <= 4, `${key}: ${report}`);
        check(between.at(-1) >= HALF_LEVEL, `${key} ended while it still showed: ${report}`);
      }
      // The tint's 0.45 s would have taken it to its fifth or sixth step; ended early it is still by 0.4 s.
      check(end.t < 400, `the fades ran their whole time: ${report}`);
    },
  ],
];
