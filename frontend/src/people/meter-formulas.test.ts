// The meters' formulas at the values the shell's copy of them is held to (src/test/meter-formulas.json,
// which tests/desktop/meters/look_test.cpp reads too): a formula changed here and not there, or there
// and not here, fails one side.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { easeCss } from "../controls/CallControls";
import { cubicBezier } from "../kit/bezier";
import { pulseOpacity } from "../rail/SpeakingPulse";
import { dbToLevel, makeSmoother } from "../store/levels";
import cases from "../test/meter-formulas.json";
import { ringStyles } from "./Avatar";
import { barScale } from "./SpeakingBars";

const near = (got: number, want: number, tolerance: number) => expect(Math.abs(got - want)).toBeLessThanOrEqual(tolerance);

// The page's transition tokens: the halo fades out over `--duration-slow` with the default timing, `--ease`.
const css = readFileSync(new URL("../styles/index.css", import.meta.url), "utf8");
function token(name: string): string {
  const found = new RegExp(`${name}:\\s*([^;]+);`).exec(css);
  if (!found) throw new Error(`index.css has no ${name}`);
  return found[1].trim();
}
const fadeSeconds = Number(/^([\d.]+)s$/.exec(token("--duration-slow"))![1]);
const fadeCurve = /^cubic-bezier\(([^)]*)\)$/.exec(token("--ease"))![1].split(",").map(Number);

describe("the meters' formulas give the values the shell draws with", () => {
  test.each(cases.ring.cases)("the rings at $v", ({ v, ring, halo }) => {
    const s = ringStyles(v);
    near(s.ring.scale, ring.scale, cases.ring.tolerance);
    near(s.ring.opacity, ring.opacity, cases.ring.tolerance);
    near(s.halo.scale, halo.scale, cases.ring.tolerance);
    near(s.halo.opacity, halo.opacity, cases.ring.tolerance);
  });

  test.each(cases.bars.cases)("bar $i at $v, $phase s in", ({ v, phase, i, scale }) => near(barScale(v, phase, i), scale, cases.bars.tolerance));

  test.each(cases.pulse.cases)("the halo's pulse $phase s in", ({ phase, opacity }) => near(pulseOpacity(phase), opacity, cases.pulse.tolerance));

  // Each curve as the page names it: CSS's `ease` (the microphone arc's colour) and the `--ease` token.
  const named: Record<string, (p: number) => number> = { ease: easeCss, "--ease": cubicBezier(fadeCurve[0], fadeCurve[1], fadeCurve[2], fadeCurve[3]) };
  test.each(cases.curves.cases)("the curve $name at $p", ({ name, curve, p, eased }) => {
    near(cubicBezier(curve[0], curve[1], curve[2], curve[3])(p), eased, cases.curves.tolerance);
    near(named[name](p), eased, cases.curves.tolerance);
  });

  test.each(cases.haloFade.cases)("the halo's fade $t s after", ({ t, left }) => near(1 - named["--ease"](t / fadeSeconds), left, cases.haloFade.tolerance));

  test("the smoother's steps", () => {
    const s = makeSmoother();
    for (const { target, dt, shown } of cases.smoother.steps) near(s(target, dt), shown, cases.smoother.tolerance);
    expect(s.moving).toBe(cases.smoother.movingAfter);
  });

  test.each(cases.dbToLevel.cases)("$db dB", ({ db, level }) => near(dbToLevel(db), level, cases.dbToLevel.tolerance));
});
