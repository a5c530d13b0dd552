import { expect, test } from "vitest";
import { createWebGl2Renderer } from "./renderer";

// A WebGL2 context that records the texture uploads; its program always links.
function fakeCanvas() {
  const uploads: string[] = [];
  const handlers: Record<string, (e: Event) => void> = {};
  let lost = false;
  const gl = new Proxy(
    {
      drawingBufferWidth: 4,
      drawingBufferHeight: 2,
      isContextLost: () => lost,
      getProgramParameter: () => true,
      texImage2D: (...a: unknown[]) => void uploads.push(a.length === 6 ? "picture" : `new ${a[3]}x${a[4]}`),
      texSubImage2D: (...a: unknown[]) => void uploads.push(`over ${a[4]}x${a[5]}`),
    } as Record<string | symbol, unknown>,
    { get: (t, k) => (k in t ? t[k] : typeof k === "string" && /^[A-Z_0-9]+$/.test(k) ? k : () => ({})) },
  );
  const canvas = {
    getContext: () => gl,
    addEventListener: (type: string, fn: (e: Event) => void) => void (handlers[type] = fn),
    removeEventListener: () => {},
  } as unknown as HTMLCanvasElement;
  return {
    canvas,
    uploads,
    lose() {
      lost = true;
      handlers.webglcontextlost({ preventDefault() {} } as Event);
    },
    restore() {
      lost = false;
      handlers.webglcontextrestored({} as Event);
    },
  };
}

test("bytes of the size already in the texture are written over it; a new size, a picture or a restored context make the image anew", () => {
  const f = fakeCanvas();
  const r = createWebGl2Renderer(f.canvas)!;
  const bytes = (w: number, h: number) => r.drawPixels(new Uint8ClampedArray(w * h * 4), w, h);
  bytes(4, 2);
  bytes(4, 2);
  bytes(2, 2);
  r.draw({} as VideoFrame);
  bytes(2, 2);
  bytes(2, 2);
  f.lose();
  bytes(2, 2);
  f.restore();
  bytes(2, 2);
  expect(f.uploads).toEqual(["new 4x2", "over 4x2", "new 2x2", "picture", "new 2x2", "over 2x2", "new 2x2"]);
});
