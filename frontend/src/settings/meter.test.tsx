// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import { InputLevelMeter } from "./InputLevelMeter";
import { installDemoTransport } from "../test/demo-transport";
import type { Action } from "../store/view";

beforeAll(() => {
  installDemoTransport();
  Element.prototype.setPointerCapture = () => {};
  // jsdom has no pointer events: a mouse event with a pointer id stands in.
  window.PointerEvent ??= class extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  } as typeof PointerEvent;
  // The strip is 400 px wide from x = 100: x = 100 + 400 × (db + 80) / 80.
  Element.prototype.getBoundingClientRect = () => ({ left: 100, top: 0, width: 400, height: 36, right: 500, bottom: 36, x: 100, y: 0, toJSON: () => ({}) });
});
afterEach(cleanup);

function meter(transmit: "voiceActivity" | "open" = "voiceActivity") {
  const sent: Action[] = [];
  const r = render(<InputLevelMeter transmit={transmit} thresholdDb={-45} minDb={-70} maxDb={-10} off={false} dispatch={(a) => void sent.push(a)} />);
  const strip = r.getByTestId("input-meter").firstElementChild as HTMLElement;
  return { sent, strip, ...r };
}

const at = (db: number) => ({ clientX: 100 + (400 * (db + 80)) / 80, pointerId: 1 });

test("pressing and dragging sends the pointer's threshold uncommitted; letting go commits the last one once", () => {
  const { sent, strip } = meter();
  fireEvent.pointerDown(strip, at(-30));
  fireEvent.pointerMove(strip, at(-20.4));
  fireEvent.pointerMove(strip, at(-75)); // below the range: held at −70
  expect(screen.getByRole("slider").getAttribute("aria-valuetext")).toBe("-70 dBFS");
  fireEvent.pointerUp(strip, at(-75));
  fireEvent.lostPointerCapture(strip, at(-75));
  fireEvent.pointerMove(strip, at(-40)); // no longer pressed
  expect(sent).toEqual([
    { type: "setVadThreshold", db: -30, commit: false },
    { type: "setVadThreshold", db: -20, commit: false },
    { type: "setVadThreshold", db: -70, commit: false },
    { type: "setVadThreshold", db: -70, commit: true },
  ]);
});

test.each(["pointerCancel", "lostPointerCapture"] as const)("a %s commits the last value", (event) => {
  const { sent, strip } = meter();
  fireEvent.pointerDown(strip, at(-50));
  fireEvent[event](strip, at(-50));
  expect(sent.at(-1)).toEqual({ type: "setVadThreshold", db: -50, commit: true });
  expect(sent).toHaveLength(2);
});

test("keys step by 1 dB within the range and commit each step", () => {
  const { sent } = meter();
  const handle = screen.getByRole("slider", { name: "Voice activity threshold" });
  fireEvent.keyDown(handle, { key: "ArrowUp" });
  fireEvent.keyDown(handle, { key: "ArrowRight" });
  fireEvent.keyDown(handle, { key: "ArrowLeft" });
  fireEvent.keyDown(handle, { key: "ArrowDown" });
  fireEvent.keyDown(handle, { key: "ArrowDown" });
  expect(sent.map((a) => (a.type === "setVadThreshold" ? [a.db, a.commit] : null))).toEqual([[-44, true], [-43, true], [-44, true], [-45, true], [-46, true]]);
});

test("outside voice activity there is no handle and the strip sets nothing", () => {
  const { sent, strip } = meter("open");
  fireEvent.pointerDown(strip, at(-30));
  fireEvent.pointerUp(strip, at(-30));
  expect(screen.queryByRole("slider")).toBeNull();
  expect(sent).toEqual([]);
});
