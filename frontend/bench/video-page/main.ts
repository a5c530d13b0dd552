// The video benchmark's page: encodes the demo's screen picture as H.264 in the page, then times
// each picture from `decode()` to drawn for a bare decoder and for the page's decoder; and counts the
// native layout sender's messages for nine tiles.
import { drawScreen } from "../../src/demo/video-pictures";
import { WebDecoder } from "../../src/video/decoder";
import type { VideoFrameMessage } from "../../src/video/frame";
import { NativeTiles, pageBackground } from "../../src/video/native";
import { measurePlace } from "../../src/video/place";
import { encodeStream } from "../encode";

const W = 960;
const H = 540;

const encode = (count: number) =>
  encodeStream(count, { width: W, height: H, codec: "avc1.42001f", bitrate: 2_000_000, keyEvery: 120, draw: (ctx, n) => drawScreen(ctx, n / 30, W, H) });

/** Waits `ms` before the next frame is decoded (none for 0). */
const pause = (ms: number) => (ms > 0 ? new Promise((r) => setTimeout(r, ms)) : Promise.resolve());

/**
 * Ms from decode() to done, one frame at a time, for a bare platform decoder whose output runs
 * `use` on each picture (which may finish later) and then closes it.
 */
async function bare(frames: VideoFrameMessage[], gap: number, use: (picture: VideoFrame) => void | Promise<void> = () => {}): Promise<number[]> {
  const times: number[] = [];
  let started = 0;
  let done: () => void = () => {};
  const decoder = new VideoDecoder({
    output(picture) {
      void Promise.resolve(use(picture)).then(() => {
        picture.close();
        times.push(performance.now() - started);
        done();
      });
    },
    error: (e) => console.warn("bench decoder", e),
  });
  decoder.configure({ codec: "avc1.42001f", description: frames[0].description!, optimizeForLatency: true, hardwareAcceleration: "no-preference" });
  for (const f of frames) {
    await pause(gap);
    const drawn = new Promise<void>((r) => (done = r));
    started = performance.now();
    decoder.decode(new EncodedVideoChunk({ type: f.keyframe ? "key" : "delta", timestamp: f.timestamp, data: f.data }));
    await drawn;
  }
  decoder.close();
  return times;
}

/**
 * The floors of a WebGL2 upload: a bare decoder whose pictures go into one texture on a plain
 * context, either as they are (`texImage2D` of the picture) or read out as RGBA bytes first; timed
 * to the end of the upload (`finish`).
 */
async function uploads(frames: VideoFrameMessage[], gap: number): Promise<{ picture: number[]; bytes: number[] }> {
  const canvas = document.createElement("canvas");
  const gl = canvas.getContext("webgl2")!;
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  const picture = await bare(frames, gap, (p) => {
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, p);
    gl.finish();
  });
  const pixels = new Uint8Array(W * H * 4);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, W, H, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  const bytes = await bare(frames, gap, async (p) => {
    await p.copyTo(pixels, { format: "RGBA", colorSpace: "srgb" });
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    gl.finish();
  });
  return { picture, bytes };
}

/**
 * Ms from decode() to drawn through the page's decoder. Drawn is when the decoder counts the picture
 * as shown and the 2D canvas gave back a pixel.
 */
async function page(frames: VideoFrameMessage[], gap: number): Promise<{ times: number[]; renderer: string }> {
  const canvas = document.createElement("canvas");
  document.body.append(canvas);
  const times: number[] = [];
  let started = 0;
  let done: () => void = () => {};
  const shown = new MutationObserver(() => {
    canvas.getContext("2d")!.getImageData(0, 0, 1, 1);
    times.push(performance.now() - started);
    done();
  });
  shown.observe(canvas, { attributeFilter: ["data-pictures"] });
  const decoder = new WebDecoder({ canvas, onFirstPicture() {}, requestKeyframe() {} });
  for (const f of frames) {
    await pause(gap);
    const drawn = new Promise<void>((r) => (done = r));
    started = performance.now();
    decoder.push(f);
    await drawn;
  }
  shown.disconnect();
  decoder.close();
  canvas.remove();
  return { times, renderer: canvas.dataset.renderer ?? "" };
}

const frame = () => new Promise((r) => requestAnimationFrame(r));

/** Layout messages of nine native tiles: while still for 2 s, and per pass while they move. */
async function layout(): Promise<{ still: number; moving: number; passes: number }> {
  const box = document.getElementById("tiles")!;
  let messages = 0;
  let passes = 0;
  const tiles = new NativeTiles({
    send: () => {
      messages++;
      return Promise.resolve();
    },
    onNote: () => () => {},
    now: () => performance.now(),
    frame: (cb) =>
      void requestAnimationFrame(() => {
        passes++;
        cb();
      }),
    later: (cb, ms) => void setTimeout(cb, ms),
    background: () => pageBackground(document),
    doc: document,
  });
  const els: HTMLElement[] = [];
  for (let i = 0; i < 9; i++) {
    const el = document.createElement("div");
    el.setAttribute("data-tile", String(i));
    el.style.cssText = `position:absolute;left:${(i % 3) * 320}px;top:${Math.floor(i / 3) * 180}px;width:310px;height:170px;transition:left 300ms linear`;
    box.append(el);
    els.push(el);
    tiles.register(i + 1, el, () => measurePlace(el, i + 1, "cover", false), () => {});
  }
  await new Promise((r) => setTimeout(r, 1000));
  messages = 0;
  for (const t0 = performance.now(); performance.now() - t0 < 2000; ) await frame();
  const still = messages;
  messages = 0;
  passes = 0;
  for (const el of els) el.style.left = `${parseFloat(el.style.left) + 40}px`;
  await new Promise((r) => setTimeout(r, 900));
  return { still, moving: messages, passes };
}

declare global {
  interface Window {
    runVideoBench(count: number, gaps: number[]): Promise<unknown>;
  }
}

/** All timings with the frames decoded back to back (gap 0), or `gap` ms apart. */
async function timings(frames: VideoFrameMessage[], gap: number) {
  const base = await bare(frames, gap);
  const floors = await uploads(frames, gap);
  return { gap, bare: base, floors, page: await page(frames, gap) };
}

window.runVideoBench = async (count, gaps) => {
  const frames = await encode(count);
  const runs = [];
  for (const gap of gaps) runs.push(await timings(frames, gap));
  return { frames: frames.length, isolated: crossOriginIsolated, runs, layout: await layout() };
};
