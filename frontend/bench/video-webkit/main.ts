// The video benchmark's page for the window's own WebKit (run by ../video-webkit.mjs in the shell):
// encodes a full-motion 1920x1080 screen as H.264 in the page, then decodes it 33 ms apart (a 30 fps
// share as a viewer receives it) once per way of putting the picture on screen, in a 960x540 box as
// the stage shows a share. Each phase is announced on the console ("VIDEOBENCH begin NAME", then
// "VIDEOBENCH end NAME {json}") so that the runner can read the web process's CPU between the two.
import { WebDecoder } from "../../src/video/decoder";
import { codecText, type VideoFrameMessage } from "../../src/video/frame";
import { compileConverter, matrixOf, PlaneConverter } from "../../src/video/yuv/yuv";
import { encodeStream } from "../encode";

const W = 1920;
const H = 1080;
const BOX = { w: 960, h: 540 };
const GAP_MS = 33;

/** A picture that changes all over each frame, like a moving screen: shifting bands and sweeping bars. */
function drawMoving(ctx: OffscreenCanvasRenderingContext2D, n: number) {
  const bands = 12;
  for (let i = 0; i < bands; i++) {
    const shade = (n * 3 + i * 21) % 256;
    ctx.fillStyle = `rgb(${shade},${255 - shade},${(shade * 2) % 256})`;
    ctx.fillRect(0, (i * H) / bands, W, H / bands);
  }
  for (let i = 0; i < 4; i++) {
    ctx.fillStyle = ["#e04040", "#40e040", "#4040e0", "#e0e040"][i];
    ctx.fillRect((n * (7 + 3 * i)) % W, 0, 60, H);
  }
  ctx.fillStyle = "#fff";
  ctx.font = "48px sans-serif";
  ctx.fillText(String(n), W / 2, H / 2);
}

// A key frame every 2 s, each with its record, as a sharer's encoder sends them.
const encode = (count: number) => encodeStream(count, { width: W, height: H, codec: "avc1.42002a", bitrate: 6_000_000, keyEvery: 60, draw: drawMoving, queued: 2 });

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A canvas in the box, its drawing buffer `w`×`h`, shown at `shown` (the box's size) with the picture contained. */
function boxCanvas(w: number, h: number, shown = BOX): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  c.style.cssText = `position:absolute;inset:0;width:${shown.w}px;height:${shown.h}px;object-fit:contain`;
  document.getElementById("box")!.append(c);
  return c;
}

/** One way of drawing: made once per phase, called with each picture; the picture is closed after. */
type Way = () => { draw(p: VideoFrame): void | Promise<void>; done(): void };

function webgl(w: number, h: number): ReturnType<Way> {
  const c = boxCanvas(w, h);
  const gl = c.getContext("webgl2", { alpha: false, antialias: false, depth: false, stencil: false })!;
  const vs = gl.createShader(gl.VERTEX_SHADER)!;
  gl.shaderSource(vs, `#version 300 es
out vec2 uv; void main() { vec2 c = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
uv = vec2((c.x + 1.0) * 0.5, 1.0 - (c.y + 1.0) * 0.5); gl_Position = vec4(c, 0.0, 1.0); }`);
  gl.compileShader(vs);
  const fs = gl.createShader(gl.FRAGMENT_SHADER)!;
  gl.shaderSource(fs, `#version 300 es
precision mediump float; in vec2 uv; uniform sampler2D p; out vec4 o; void main() { o = texture(p, uv); }`);
  gl.compileShader(fs);
  const prog = gl.createProgram()!;
  gl.attachShader(prog, vs);
  gl.attachShader(prog, fs);
  gl.linkProgram(prog);
  gl.useProgram(prog);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return {
    draw(p) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, p);
      gl.viewport(0, 0, w, h);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    },
    done: () => c.remove(),
  };
}

function twod(w: number, h: number): ReturnType<Way> {
  const c = boxCanvas(w, h);
  const ctx = c.getContext("2d")!;
  return { draw: (p) => ctx.drawImage(p, 0, 0, w, h), done: () => c.remove() };
}

let converterModule: WebAssembly.Module | null = null;

/** Copies the picture's own planes out and, unless `size` is null, converts them in WebAssembly to `size`. */
function planes(size: { w: number; h: number } | null, shown = BOX): ReturnType<Way> {
  const c = boxCanvas(size?.w ?? BOX.w, size?.h ?? BOX.h, shown);
  const ctx = c.getContext("2d")!;
  const converter = new PlaneConverter(converterModule!);
  return {
    async draw(p) {
      const layout = await p.copyTo(converter.input(p.allocationSize(), size ?? BOX));
      if (!size) return;
      converter.convert(layout, { w: p.displayWidth, h: p.displayHeight }, size, matrixOf(p.colorSpace), (band, row) => ctx.putImageData(band, 0, row));
    },
    done: () => c.remove(),
  };
}

/** A bitmap of the picture resized to the box: at `quality`, drawn on a 2d canvas; without, shown by a bitmaprenderer. */
function bitmap(quality: ResizeQuality | null): ReturnType<Way> {
  const c = boxCanvas(BOX.w, BOX.h);
  const ctx = quality ? c.getContext("2d")! : null;
  const renderer = quality ? null : c.getContext("bitmaprenderer")!;
  return {
    async draw(p) {
      const b = await createImageBitmap(p, { resizeWidth: BOX.w, resizeHeight: BOX.h, ...(quality ? { resizeQuality: quality } : {}) });
      if (renderer) return renderer.transferFromImageBitmap(b);
      ctx!.drawImage(b, 0, 0);
      b.close();
    },
    done: () => c.remove(),
  };
}

const WAYS: [string, Way][] = [
  ["planes copied out, nothing drawn", () => planes(null)],
  ["planes converted in WebAssembly at the box's size (half), put on a 2d canvas", () => planes(BOX)],
  ["planes converted in WebAssembly to 1000x562 (interpolated), put on a 2d canvas shown at that size", () => planes({ w: 1000, h: 562 }, { w: 1000, h: 562 })],
  ["planes converted in WebAssembly at the picture's size, put on a 2d canvas scaled to the box", () => planes({ w: W, h: H })],
  ["planes converted in WebAssembly at a third (640x360), put on a 2d canvas scaled to the box", () => planes({ w: 640, h: 360 })],
  ["a bitmap resized to the box's size at low quality, drawn on a 2d canvas", () => bitmap("pixelated")],
  ["2d, drawn at the box's size", () => twod(BOX.w, BOX.h)],
  ["2d, drawn at the picture's size", () => twod(W, H)],
  ["webgl2, drawn at the box's size", () => webgl(BOX.w, BOX.h)],
  ["webgl2, drawn at the picture's size", () => webgl(W, H)],
  ["a bitmap scaled to the box's size, shown by a bitmaprenderer", () => bitmap(null)],
];

/** Decodes every frame `GAP_MS` apart; `use` runs on each picture; returns ms from decode() to used. */
async function paced(frames: VideoFrameMessage[], use: (p: VideoFrame) => void | Promise<void>): Promise<number[]> {
  const times: number[] = [];
  const started = new Map<number, number>();
  const decoder = new VideoDecoder({
    output(p) {
      const t0 = started.get(p.timestamp) ?? performance.now();
      void Promise.resolve(use(p))
        .catch((e: unknown) => console.warn("bench draw", e))
        .then(() => {
          p.close();
          times.push(performance.now() - t0);
        });
    },
    error: (e) => console.warn("bench decoder", e),
  });
  decoder.configure({ codec: codecText(frames[0].description)!, description: frames[0].description!, optimizeForLatency: true, hardwareAcceleration: "no-preference" });
  for (const f of frames) {
    const ts = Math.round((f.timestamp * 1e6) / 90000);
    started.set(ts, performance.now());
    decoder.decode(new EncodedVideoChunk({ type: f.keyframe ? "key" : "delta", timestamp: ts, data: f.data }));
    await pause(GAP_MS);
  }
  await decoder.flush();
  decoder.close();
  return times;
}

/** The plane layout that reading the first picture out as RGBA gives (one plane of 4-byte pixels if honoured). */
async function rgbaLayout(frames: VideoFrameMessage[]): Promise<unknown> {
  let layout: unknown = null;
  await paced(frames.slice(0, 1), async (p) => {
    const planes = await p.copyTo(new Uint8Array(W * H * 4), { format: "RGBA", colorSpace: "srgb" }).catch((e: unknown) => String(e));
    layout = { planes, format: p.format, colorSpace: p.colorSpace.toJSON() };
  });
  return layout;
}

/** The page's own decoder on a canvas shaped as the stage's screen: ms from push() to counted as drawn. */
async function pageDecoder(frames: VideoFrameMessage[]): Promise<{ times: number[]; counts: unknown; renderer: string; size: string }> {
  const c = document.createElement("canvas");
  c.style.cssText = `position:absolute;inset:0;width:${BOX.w}px;height:${BOX.h}px;object-fit:contain`;
  document.getElementById("box")!.append(c);
  const times: number[] = [];
  const pushed: number[] = [];
  const decoder = new WebDecoder({ canvas: c, onFirstPicture() {}, requestKeyframe() {} });
  // At this pace a picture comes out before the next frame is pushed, so the one drawn is the newest's.
  const shown = new MutationObserver(() => times.push(performance.now() - pushed[pushed.length - 1]));
  shown.observe(c, { attributeFilter: ["data-pictures"] });
  for (const f of frames) {
    pushed.push(performance.now());
    decoder.push(f);
    await pause(GAP_MS);
  }
  await pause(500);
  shown.disconnect();
  const counts = decoder.counts;
  const size = `${c.width}x${c.height}`;
  decoder.close();
  c.remove();
  return { times, counts, renderer: c.dataset.renderer ?? "", size };
}

async function phase<T>(name: string, run: () => Promise<T>): Promise<void> {
  console.log(`VIDEOBENCH begin ${name}`);
  await pause(300);
  const result = await run();
  console.log(`VIDEOBENCH end ${name} ${JSON.stringify(result)}`);
  await pause(300);
}

async function main() {
  const count = Number(new URLSearchParams(location.search).get("frames") ?? 150);
  // This WebKit aborts when an encoder is its first use of the media framework; a decoder query is not.
  await VideoDecoder.isConfigSupported({ codec: "avc1.42002a" });
  converterModule = await compileConverter();
  if (!converterModule) throw new Error("no WebAssembly converter in this page");
  const frames = await encode(count);
  console.log(`VIDEOBENCH frames ${frames.length} ${W}x${H} ${frames.reduce((s, f) => s + f.data.byteLength, 0)}`);
  await phase("a picture read out as RGBA bytes gives the layout", () => rgbaLayout(frames));
  await phase("bare decode", () => paced(frames, () => {}));
  await phase("the page's decoder", () => pageDecoder(frames));
  const only = new URLSearchParams(location.search).get("only");
  if (only === "none") return void console.log("VIDEOBENCH done");
  for (const [name, make] of WAYS.filter(([n]) => only === null || n.includes(only))) {
    await phase(name, async () => {
      const way = make();
      try {
        return await paced(frames, (p) => way.draw(p));
      } finally {
        way.done();
      }
    });
  }
  console.log("VIDEOBENCH done");
}

void main().catch((e: unknown) => console.log(`VIDEOBENCH failed ${String(e)}`));
