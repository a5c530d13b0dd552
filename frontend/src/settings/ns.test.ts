import { describe, expect, test } from "vitest";
import { nsFallbackNote, nsModeKind, nsShown, voiceTestBlock } from "./ns";
import type { NsMode, View } from "../store/view";

const RNNOISE = "the RNNoise model (rnnoise/std.rnnn) was not built into this program";
const DFN = "the DeepFilterNet3 model (deepfilternet3/) was not built into this program";
const lacking = (...modes: NsMode[]): View["nsUnavailable"] => modes.map((mode) => ({ mode, reason: mode === "light" ? RNNOISE : DFN }));
const view = (ns: NsMode, missing: View["nsUnavailable"], nsMode: string | null = null) => ({
  ns,
  nsUnavailable: missing,
  stats: nsMode === null ? null : { nsMode, aec: null, inputRate: null, outputRate: null, rxDropped: 0 },
});

describe("the mode shown as in use", () => {
  test.each([
    // chosen, lacking, what the session reports, shown, the warning
    ["strong", [], null, "strong", null],
    ["strong", [], "light", "strong", null], // a build under way: the choice shows
    ["strong", ["light", "strong"], null, "off", "Strong is unavailable, so Off runs. Your choice is kept for a build that has it."],
    ["light", ["light", "strong"], "off", "off", "Light is unavailable, so Off runs. Your choice is kept for a build that has it."],
    ["light", ["light"], "strong:40", "strong", "Light is unavailable, so Strong runs. Your choice is kept for a build that has it."],
    ["light", ["light"], "light", "off", "Light is unavailable, so Off runs. Your choice is kept for a build that has it."],
    ["off", ["light", "strong"], "off", "off", null],
  ] as const)("chose %s lacking %j, running %s: %s", (ns, missing, running, shown, note) => {
    const v = view(ns, lacking(...missing), running);
    expect(nsShown(v)).toBe(shown);
    expect(nsFallbackNote(v)).toBe(note);
  });

  test.each([
    ["off", "off"],
    ["light", "light"],
    ["strong:100", "strong"],
    ["strong", "strong"],
    ["strongest", null],
    [null, null],
  ] as const)("the statistics text %s is the mode %s", (text, kind) => expect(nsModeKind(text)).toBe(kind));
});

test("the voice test lists every lacking suppressor, or nothing", () => {
  expect(voiceTestBlock({ nsUnavailable: [] })).toBeNull();
  expect(voiceTestBlock({ nsUnavailable: lacking("light", "strong") })).toEqual([`Light: ${RNNOISE}.`, `Strong: ${DFN}.`]);
});
