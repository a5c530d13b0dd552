// @vitest-environment jsdom
import { Profiler } from "react";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { levelTicker } from "../store/store";
import { setCurrentLevels } from "../store/levels";
import { Avatar } from "./Avatar";
import { BAR_REST, SpeakingBars } from "./SpeakingBars";
import { manualFrames, undoManualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";

installDemoTransport();

/** What one canvas was last drawn with: each fill's scale (x, y) and opacity, since its last clear. */
interface Picture {
  fills: { sx: number; sy: number; alpha: number }[];
  draws: number;
}

// jsdom has no 2D canvas: a recording context stands in, keeping the transform and opacity of each fill.
function recordCanvases(): Map<HTMLCanvasElement, Picture> {
  const pictures = new Map<HTMLCanvasElement, Picture>();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    const stack: { sx: number; sy: number; alpha: number }[] = [];
    let state = { sx: 1, sy: 1, alpha: 1 };
    const picture = (): Picture => {
      let p = pictures.get(canvas);
      if (!p) pictures.set(canvas, (p = { fills: [], draws: 0 }));
      return p;
    };
    const ctx = {
      fillStyle: "",
      set globalAlpha(a: number) {
        state.alpha = a;
      },
      get globalAlpha() {
        return state.alpha;
      },
      setTransform: () => {},
      clearRect: () => {
        picture().fills = [];
        picture().draws++;
      },
      save: () => void stack.push({ ...state }),
      restore: () => void (state = stack.pop()!),
      translate: () => {},
      scale: (x: number, y: number) => void ((state.sx *= x), (state.sy *= y)),
      beginPath: () => {},
      moveTo: () => {},
      arcTo: () => {},
      closePath: () => {},
      roundRect: () => {},
      fill: () => void picture().fills.push({ ...state }),
    };
    return ctx as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);
  return pictures;
}

let frames: ReturnType<typeof manualFrames>;
let pictures: Map<HTMLCanvasElement, Picture>;
beforeEach(() => {
  frames = manualFrames();
  pictures = recordCanvases();
});
afterEach(undoManualFrames);

const speak = (id: number, db: number) => setCurrentLevels({ preDb: -100, postDb: -100, postFrameDb: -100, transmitting: false, speakers: [[id, db]] });

test("levels draw the rings and bars on every pass without drawing React again, and nothing once at rest", () => {
  let renders = 0;
  const { container } = render(
    <Profiler id="meters" onRender={() => renders++}>
      <Avatar name="Quenra" avatar={0} level={7} />
      <SpeakingBars source={7} />
    </Profiler>,
  );
  const after = renders;
  const rings = container.querySelector<HTMLCanvasElement>("[data-ring=level]")!;
  const bars = container.querySelector<HTMLCanvasElement>("[data-bars]")!;
  // The bars stand at rest before any level arrives.
  expect(pictures.get(bars)!.fills.map((f) => f.sy)).toEqual(Array(5).fill(BAR_REST));
  const ringScales: number[] = [];
  for (const db of [-10, -30, -5, -100]) {
    act(() => {
      speak(7, db);
      levelTicker.start();
      frames.run(3);
    });
    // The halo first, then the ring: both grow with the level, the halo more.
    const [halo, ring] = pictures.get(rings)!.fills;
    expect(halo.sx).toBeGreaterThan(ring.sx);
    ringScales.push(ring.sx);
  }
  expect(ringScales[0]).toBeGreaterThan(1.1);
  expect(new Set(ringScales).size).toBe(4);
  expect(pictures.get(bars)!.fills.some((f) => f.sy > BAR_REST)).toBe(true);
  expect(renders).toBe(after);
  // Silence: the smoother comes to rest, the rings are cleared and the ticker stops asking for frames.
  act(() => void frames.run(200));
  expect(frames.pending).toBe(0);
  expect(pictures.get(rings)!.fills).toEqual([]);
  expect(pictures.get(bars)!.fills.map((f) => f.sy)).toEqual(Array(5).fill(BAR_REST));
  // A pass that changes nothing draws nothing.
  const draws = pictures.get(rings)!.draws + pictures.get(bars)!.draws;
  act(() => {
    levelTicker.start();
    frames.run(5);
  });
  expect(pictures.get(rings)!.draws + pictures.get(bars)!.draws).toBe(draws);
  expect(renders).toBe(after);
});

test("a dim avatar's rings and bars stay at rest whatever the level", () => {
  const { container } = render(
    <>
      <Avatar name="Halvo" avatar={3} level={3} dim />
      <SpeakingBars source={3} dim />
    </>,
  );
  act(() => {
    speak(3, 0);
    levelTicker.start();
    frames.run(5);
  });
  expect(pictures.get(container.querySelector<HTMLCanvasElement>("[data-ring=level]")!)?.fills ?? []).toEqual([]);
  expect(pictures.get(container.querySelector<HTMLCanvasElement>("[data-bars]")!)!.fills.map((f) => f.sy)).toEqual(Array(5).fill(BAR_REST));
});
