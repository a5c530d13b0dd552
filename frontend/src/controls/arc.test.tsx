// @vitest-environment jsdom
import { Profiler } from "react";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { StoreProvider, levelTicker } from "../store/store";
import { setCurrentLevels } from "../store/levels";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import { MemoryStorage } from "../test/memory-storage";
import type { View } from "../store/view";
import { CallControls, easeCss } from "./CallControls";
import { manualFrames, undoManualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";

installDemoTransport();

/** One stroke on the microphone's canvas since its last clear: its colour, opacity, compositing and sweep. */
interface Stroke {
  style: string;
  alpha: number;
  op: string;
  sweep: number;
}

// jsdom has no 2D canvas: a recording context stands in, keeping each stroke of each canvas.
function recordStrokes(): Map<HTMLCanvasElement, Stroke[]> {
  const strokes = new Map<HTMLCanvasElement, Stroke[]>();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    let sweep = 0;
    const stack: { alpha: number; op: string; style: string }[] = [];
    const ctx = {
      fillStyle: "",
      strokeStyle: "",
      globalAlpha: 1,
      globalCompositeOperation: "source-over",
      lineWidth: 1,
      lineCap: "butt",
      setTransform: () => {},
      clearRect: () => void strokes.set(canvas, []),
      save: () => void stack.push({ alpha: ctx.globalAlpha, op: ctx.globalCompositeOperation, style: ctx.strokeStyle }),
      restore: () => {
        const s = stack.pop()!;
        ctx.globalAlpha = s.alpha;
        ctx.globalCompositeOperation = s.op;
        ctx.strokeStyle = s.style;
      },
      translate: () => {},
      scale: () => {},
      beginPath: () => {},
      moveTo: () => {},
      arcTo: () => {},
      closePath: () => {},
      fill: () => {},
      arc: (_x: number, _y: number, _r: number, from: number, to: number) => void (sweep = to - from),
      stroke: () => void strokes.get(canvas)!.push({ style: ctx.strokeStyle, alpha: ctx.globalAlpha, op: ctx.globalCompositeOperation, sweep }),
    };
    return ctx as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);
  return strokes;
}

let frames: ReturnType<typeof manualFrames>;
let strokes: Map<HTMLCanvasElement, Stroke[]>;
beforeEach(() => {
  vi.stubGlobal("localStorage", new MemoryStorage());
  frames = manualFrames();
  strokes = recordStrokes();
});
afterEach(undoManualFrames);

const level = (db: number, transmitting = true) => {
  setCurrentLevels({ preDb: db, postDb: db, postFrameDb: db, transmitting, speakers: [] });
  levelTicker.start();
  frames.run(40);
};

test("the microphone arc follows the frame level in the live colour, empties while muted, and never redraws the toolbar", () => {
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  let renders = 0;
  const { container } = render(
    <StoreProvider source={source}>
      <Profiler id="controls" onRender={() => renders++}>
        <CallControls />
      </Profiler>
    </StoreProvider>,
  );
  act(() => deliver({ ...emptyView(), channel: 1 }));
  const mic = container.querySelector<HTMLCanvasElement>("[data-mic-ring]")!;
  // At rest: the track alone, a full circle.
  expect(strokes.get(mic)!.map((s) => s.sweep)).toEqual([2 * Math.PI]);
  const drawn = renders;
  // The track, the arc in the text colour, and the live colour over it once the fade is done.
  for (const [db, v] of [
    [-6, 0.9],
    [-30, 0.5],
  ]) {
    act(() => level(db));
    const [track, arc, live] = strokes.get(mic)!;
    expect(track.sweep).toBeCloseTo(2 * Math.PI);
    expect(arc.sweep).toBeCloseTo(2 * Math.PI * v, 1);
    expect(live).toMatchObject({ op: "source-atop", alpha: 1, sweep: arc.sweep });
  }
  // Silence empties the arc; not transmitting leaves it in the text colour.
  act(() => level(-100, false));
  expect(strokes.get(mic)!.length).toBe(1);
  act(() => level(-6, false));
  expect(strokes.get(mic)!.map((s) => s.op)).toEqual(["source-over", "source-over"]);
  expect(renders).toBe(drawn);
  // Muted while speaking loudly: the arc falls to empty.
  act(() => deliver({ ...emptyView(), channel: 1, muted: true }));
  act(() => level(-3));
  expect(strokes.get(mic)!.length).toBe(1);
});

test("the arc's colour fades with CSS's ease timing", () => {
  for (const [p, eased] of [
    [0, 0],
    [0.25, 0.4085],
    [0.5, 0.8024],
    [1, 1],
  ]) {
    expect(easeCss(p)).toBeCloseTo(eased, 3);
  }
});
