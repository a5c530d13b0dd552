// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import { StoreProvider } from "../store/store";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import { installDemoTransport } from "../test/demo-transport";
import type { Action, TestView, View } from "../store/view";
import { VoiceTestDialog } from "./VoiceTestDialog";

const sent: Action[] = [];
beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
  installDemoTransport().dispatch = (a) => void sent.push(a);
});
afterEach(() => {
  cleanup();
  sent.length = 0;
});

function show(test: Partial<TestView>, view: Partial<View> = {}) {
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  render(
    <StoreProvider source={source}>
      <VoiceTestDialog />
    </StoreProvider>,
  );
  const base = emptyView();
  act(() => deliver({ ...base, screen: "voiceTest", ...view, test: { ...base.test, recordSecs: 8, ...test } }));
  return (next: Partial<TestView>, v: Partial<View> = {}) => act(() => deliver({ ...base, screen: "voiceTest", ...view, ...v, test: { ...base.test, recordSecs: 8, ...test, ...next } }));
}

/** The actions sent, without the levels subscription the meters ask for. */
const actions = () => sent.filter((a) => a.type !== "levelsWanted");
const footer = () => document.querySelector("footer")!.textContent;

test("a failed test shows the record view with its error; recording again is the same button", () => {
  show({ phase: "failed", error: "no microphone: the device is gone" });
  expect(screen.getByRole("alert").textContent).toContain("no microphone: the device is gone");
  fireEvent.click(screen.getByRole("button", { name: "Record 8 seconds" }));
  expect(actions()).toEqual([{ type: "testRecord" }]);
  expect(footer()).toContain("While the test runs, your mic isn't sent to the channel.");
});

test("a build without a suppressor says so before anything is recorded, and does not record", () => {
  const nsUnavailable: View["nsUnavailable"] = [{ mode: "strong", reason: "the DeepFilterNet3 model (deepfilternet3/) was not built into this program" }];
  const next = show({ phase: "idle" }, { nsUnavailable });
  expect(screen.getByRole("alert").textContent).toBe("This build cannot run the voice testStrong: the DeepFilterNet3 model (deepfilternet3/) was not built into this program.");
  const record = screen.getByRole("button", { name: "Record 8 seconds" }) as HTMLButtonElement;
  expect(record.disabled).toBe(true);
  fireEvent.click(record);
  expect(actions()).toEqual([]);
  next({}, { nsUnavailable: [] });
  expect(screen.queryByRole("alert")).toBeNull();
  expect((screen.getByRole("button", { name: "Record 8 seconds" }) as HTMLButtonElement).disabled).toBe(false);
});

test("the countdown shows 1 at progress 0.99 and 0 at 1", () => {
  const next = show({ phase: "recording", progress: 0.99 });
  expect(screen.getByTestId("seconds-left").textContent).toBe("1");
  next({ progress: 1 });
  expect(screen.getByTestId("seconds-left").textContent).toBe("0");
});

test("listening with no labels shows an empty body and the listening footer", () => {
  show({ phase: "listening", labels: [] });
  expect(document.querySelector("[data-card]")).toBeNull();
  expect(screen.getByRole("button", { name: "Reveal" })).toHaveProperty("disabled", true);
  expect(footer()).toContain("Record again");
});

test("the winner button is disabled exactly when the View's mode equals the winner; strong with its attenuation shows as Strong", () => {
  const revealed: Partial<TestView> = { phase: "revealed", labels: ["A", "B", "C"], best: 2, robotic: [false, false, false], modes: ["off", "light", "strong:40"], winner: "strong", saved: null };
  const next = show(revealed, { ns: "strong" });
  const winner = () => screen.getByTestId("winner");
  expect([winner().textContent, (winner() as HTMLButtonElement).disabled]).toEqual(["Strong is your default", true]);
  expect([...document.querySelectorAll("[data-mode]")].map((m) => m.textContent)).toEqual(["Off", "Light", "Strong"]);
  // After the reveal the choices are fixed.
  expect((screen.getByRole("button", { name: "Best" }) as HTMLButtonElement).disabled).toBe(true);
  next({}, { ns: "light" });
  expect([winner().textContent, (winner() as HTMLButtonElement).disabled]).toEqual(["Use Strong as my default", false]);
  fireEvent.click(winner());
  expect(actions()).toEqual([{ type: "testUseWinner" }]);
  next({ winner: null });
  expect(screen.queryByTestId("winner")).toBeNull();
});
