// @vitest-environment jsdom
import { Profiler } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { levelTicker } from "../store/store";
import { setCurrentLevels } from "../store/levels";
import { Avatar } from "./Avatar";
import { SpeakingBars } from "./SpeakingBars";
import { manualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";

installDemoTransport();

let frames: ReturnType<typeof manualFrames>;
beforeEach(() => {
  frames = manualFrames();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const runFrames = (max: number) => frames.run(max);

test("levels move the rings and bars on every frame without drawing React again", () => {
  let renders = 0;
  const { container } = render(
    <Profiler id="meters" onRender={() => renders++}>
      <Avatar name="Quenra" avatar={0} level={7} />
      <SpeakingBars source={7} />
    </Profiler>,
  );
  const after = renders;
  const ring = container.querySelector<HTMLElement>("[data-ring=level]")!;
  const bar = container.querySelector<HTMLElement>("[aria-hidden] > span")!;
  const opacities: string[] = [];
  for (const db of [-10, -30, -5, -100]) {
    act(() => {
      setCurrentLevels({ preDb: -100, postDb: -100, postFrameDb: -100, transmitting: false, speakers: [[7, db]] });
      levelTicker.start();
      runFrames(3);
      opacities.push(ring.style.transform);
    });
  }
  expect(opacities[0]).toMatch(/^scale\(1\.1/);
  expect(new Set(opacities).size).toBe(4);
  expect(bar.style.transform).toMatch(/^scaleY\(/);
  expect(renders).toBe(after);
  // Silence: the smoother comes to rest and the ticker stops asking for frames.
  act(() => void runFrames(200));
  expect(frames.pending).toBe(0);
  expect(Number(ring.style.opacity)).toBe(0);
  expect(renders).toBe(after);
});

test("a dim avatar's rings stay at rest whatever the level", () => {
  const { container } = render(<Avatar name="Halvo" avatar={3} level={3} dim />);
  act(() => {
    setCurrentLevels({ preDb: -100, postDb: -100, postFrameDb: -100, transmitting: false, speakers: [[3, 0]] });
    levelTicker.start();
    runFrames(5);
  });
  expect(Number(container.querySelector<HTMLElement>("[data-ring=level]")!.style.opacity || 0)).toBe(0);
});
