// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import { DEMO_NS_MISSING, emptyView } from "../demo/initial-view";
import type { Action, View } from "../store/view";
import { NsSection } from "./NsSection";

beforeAll(() => void (MotionGlobalConfig.skipAnimations = true));
afterEach(cleanup);

function section(view: Partial<View>) {
  const sent: Action[] = [];
  const { container } = render(<NsSection view={{ ...emptyView(), ...view }} isMac={false} dispatch={(a) => sent.push(a)} />);
  const card = (ns: string) => container.querySelector<HTMLElement>(`[data-ns='${ns}']`)!;
  const checked = () => [...container.querySelectorAll<HTMLElement>("[data-ns]")].filter((c) => c.getAttribute("aria-checked") === "true").map((c) => c.dataset.ns);
  return { container, sent, card, checked };
}

test("a build without the models shows both suppressors unavailable with the reason, and the one that runs as chosen", () => {
  const stats = { nsMode: "off", aec: null, inputRate: null, outputRate: null, rxDropped: 0 };
  const { container, sent, card, checked } = section({ ns: "strong", nsUnavailable: DEMO_NS_MISSING, stats });
  expect(checked()).toEqual(["off"]);
  expect(card("light").textContent).toContain("Unavailable: the RNNoise model (rnnoise/std.rnnn) was not built into this program.");
  expect(card("strong").textContent).toContain("Unavailable: the DeepFilterNet3 model (deepfilternet3/) was not built into this program.");
  expect(container.querySelector("[role=alert]")?.textContent).toBe("Strong is unavailable, so Off runs. Your choice is kept for a build that has it.");
  // Nothing of the strong mode reads as running: no attenuation panel, and its card chooses nothing.
  expect(container.textContent).not.toContain("Strong: maximum attenuation");
  fireEvent.click(card("strong"));
  fireEvent.click(card("off"));
  expect(sent).toEqual([{ type: "setNs", ns: "off" }]);
});

test("a build with the models shows the chosen mode and no warning", () => {
  const { container, card, checked } = section({ ns: "strong", nsUnavailable: [] });
  expect(checked()).toEqual(["strong"]);
  expect(card("strong").getAttribute("aria-disabled")).toBeNull();
  expect(container.querySelector("[role=alert]")).toBeNull();
  expect(container.textContent).toContain("Strong: maximum attenuation");
});
