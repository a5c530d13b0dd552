import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { BEHIND_MS, BEHIND_QUEUE, WebDecoder, type DecoderPlatform, type ShownBox } from "./decoder";
import type { VideoFrameMessage } from "./frame";
import { stubImageData } from "../test/image-data";
import { compileConverter } from "./yuv/yuv";

// A stand-in for the platform decoder, recording what the page asks of it.
class FakeDecoder {
  state: "unconfigured" | "configured" | "closed" = "unconfigured";
  configs: VideoDecoderConfig[] = [];
  decodeQueueSize = 0;
  chunks: { type: string; timestamp: number }[] = [];
  failDecode = false;
  constructor(readonly init: VideoDecoderInit) {}
  configure(c: VideoDecoderConfig) {
    if (refuseConfigure) throw new Error("unsupported");
    this.configs.push(c);
    this.state = "configured";
  }
  decode(chunk: { type: string; timestamp: number }) {
    if (this.failDecode) throw new Error("bad chunk");
    this.chunks.push(chunk);
  }
  close() {
    this.state = "closed";
  }
}

class Chunk {
  type: string;
  timestamp: number;
  constructor(init: { type: string; timestamp: number }) {
    this.type = init.type;
    this.timestamp = init.timestamp;
  }
}

const AVCC = new Uint8Array([1, 0x42, 0xc0, 0x1f, 0xff]);
const frame = (keyframe: boolean, description: Uint8Array | null = keyframe ? AVCC : null, timestamp = 9000): VideoFrameMessage => ({
  user: 2,
  stream: "camera",
  timestamp,
  keyframe,
  description,
  data: new Uint8Array([0, 0, 0, 1, 0x65]),
});

let now = 0;
let tick: (() => void) | null = null;
let stopped = 0;
let decoders: FakeDecoder[] = [];
let refuseConfigure = false;
/** Callbacks waiting for the next animation frame. */
let frames: (() => void)[] = [];
let box: ShownBox | null = null;
let converter: Promise<WebAssembly.Module | null> = Promise.resolve(null);
const platform: DecoderPlatform = {
  now: () => now,
  every(fn) {
    tick = fn;
    return () => void stopped++;
  },
  nextFrame: (fn) => void frames.push(fn),
  createDecoder(init) {
    const d = new FakeDecoder(init);
    decoders.push(d);
    return d as unknown as VideoDecoder;
  },
  shownBox: () => box,
  converter: () => converter,
};

/** Runs one animation frame. */
function animationFrame() {
  const due = frames;
  frames = [];
  for (const fn of due) fn();
}

/** A canvas whose 2D context records what is drawn on it. */
function canvas() {
  const ctx = { drawImage: vi.fn(), putImageData: vi.fn() };
  const c = { width: 300, height: 150, dataset: {} as Record<string, string>, getContext: () => ctx };
  return Object.assign(c as unknown as HTMLCanvasElement, { ctx });
}

type Picture = VideoFrame & { close: ReturnType<typeof vi.fn>; copyTo: ReturnType<typeof vi.fn>; settle(): { resolve(): void; reject(e: unknown): void } };

// A decoded picture. Its copy waits until the test settles it and then fills the bytes and gives
// `layout` (by default one plane of RGBA rows, as asked).
function picture(w = 4, h = 2, layout: PlaneLayout[] = [{ offset: 0, stride: w * 4 }]): Picture {
  let settle = { resolve() {}, reject(_: unknown) {} };
  const p = {
    displayWidth: w,
    displayHeight: h,
    visibleRect: { x: 0, y: 0, width: w, height: h },
    close: vi.fn(),
    copyTo: vi.fn(
      (dest: Uint8ClampedArray) =>
        new Promise<PlaneLayout[]>((resolve, reject) => {
          settle = {
            resolve: () => {
              dest.fill(7);
              resolve(layout);
            },
            reject,
          };
        }),
    ),
    settle: () => settle,
  };
  return p as unknown as Picture;
}

const settled = () => new Promise((r) => setTimeout(r, 0));

/**
 * A decoded 4:2:0 picture of one flat colour whose copy, whatever format is asked, gives its planes
 * (as this WebKit's do), or `layout` when given.
 */
function planarPicture(w: number, h: number, [y, u, v]: [number, number, number], layout?: PlaneLayout[]): Picture {
  const p = picture(w, h);
  const luma = w * h;
  const chroma = Math.ceil(w / 2) * Math.ceil(h / 2);
  let settle = { resolve() {}, reject(_: unknown) {} };
  p.copyTo.mockImplementation(
    (dest: Uint8Array) =>
      new Promise<PlaneLayout[]>((resolve, reject) => {
        settle = {
          resolve: () => {
            dest.fill(y, 0, luma).fill(u, luma, luma + chroma).fill(v, luma + chroma, luma + 2 * chroma);
            resolve(layout ?? [{ offset: 0, stride: w }, { offset: luma, stride: Math.ceil(w / 2) }, { offset: luma + chroma, stride: Math.ceil(w / 2) }]);
          },
          reject,
        };
      }),
  );
  return Object.assign(p, {
    format: "I420",
    colorSpace: { matrix: "bt709", fullRange: false },
    allocationSize: () => luma + 2 * chroma,
    settle: () => settle,
  });
}

/** Settles the picture's copy and lets its drawing run. */
async function copied(p: Picture) {
  p.settle().resolve();
  await settled();
}

function make(label?: string) {
  const asks: number[] = [];
  const first = vi.fn();
  const c = canvas();
  const d = new WebDecoder({ canvas: c, label, onFirstPicture: first, requestKeyframe: () => asks.push(now), platform });
  return { d, asks, first, c };
}

/** A decoder past its first key frame, with the platform decoder's output. */
function decoding(label?: string) {
  const m = make(label);
  m.d.push(frame(true));
  return { ...m, out: decoders[0].init.output as (p: VideoFrame) => void };
}

beforeEach(() => {
  now = 1000;
  tick = null;
  stopped = 0;
  decoders = [];
  refuseConfigure = false;
  frames = [];
  box = null;
  converter = compileConverter();
  vi.stubGlobal("EncodedVideoChunk", Chunk);
  stubImageData();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("key-frame requests: one at once, then at most one a second while waiting, from frames and the timer alike", () => {
  const { d, asks } = make();
  expect(asks).toEqual([1000]);
  now = 1500;
  d.push(frame(false));
  tick!();
  now = 1999;
  d.push(frame(false));
  expect(asks).toEqual([1000]);
  now = 2000;
  tick!();
  d.push(frame(false));
  expect(asks).toEqual([1000, 2000]);
  // Once decoding, the timer asks for nothing.
  d.push(frame(true));
  now = 5000;
  tick!();
  expect(asks).toEqual([1000, 2000]);
  expect(decoders[0].chunks.map((c) => c.type)).toEqual(["key"]);
});

test("a key frame configures the decoder for low latency from its record; delta frames follow in microseconds", () => {
  const { d } = make();
  d.push(frame(true, AVCC, 90));
  d.push(frame(false, null, 3090));
  const dec = decoders[0];
  expect(dec.configs).toEqual([{ codec: "avc1.42c01f", description: AVCC, optimizeForLatency: true, hardwareAcceleration: "no-preference" }]);
  expect(dec.chunks).toEqual([
    { type: "key", timestamp: 1000 },
    { type: "delta", timestamp: 34333 },
  ]);
  expect(d.waiting).toBe(false);
});

test.each([
  ["a key frame without a record", frame(true, null)],
  ["a record of 3 bytes", frame(true, new Uint8Array([1, 0x42, 0]))],
  ["a record not starting with 1", frame(true, new Uint8Array([0, 0x42, 0, 0x1f]))],
])("%s is not decoded and the decoder keeps waiting", (_, f) => {
  const { d } = make();
  d.push(f);
  expect(d.waiting).toBe(true);
  expect(decoders.flatMap((x) => x.chunks)).toEqual([]);
});

test("a refused configuration is a warning and the frame is dropped, still waiting; the next key frame tries a new decoder", () => {
  refuseConfigure = true;
  const { d } = make();
  d.push(frame(true));
  expect(console.warn).toHaveBeenCalledWith("video configure", expect.any(Error));
  expect(d.waiting).toBe(true);
  expect(decoders[0].state).toBe("closed");
  refuseConfigure = false;
  d.push(frame(true));
  expect(d.waiting).toBe(false);
  expect(decoders[1].chunks).toHaveLength(1);
  expect(d.counts).toMatchObject({ received: 2, failed: 1 });
});

test("a key frame with the record the decoder has goes to it as it is; a changed record starts a new decoder", () => {
  const { d, asks } = make();
  d.push(frame(true));
  d.push(frame(false));
  // Each key frame carries its record; the same bytes in another buffer are the same record.
  d.push(frame(true, AVCC.slice()));
  expect(decoders).toHaveLength(1);
  expect(decoders[0].configs).toHaveLength(1);
  expect(decoders[0].chunks.map((c) => c.type)).toEqual(["key", "delta", "key"]);

  const high = new Uint8Array([1, 0x64, 0x00, 0x28, 0xff]);
  d.push(frame(true, high));
  expect(decoders[0].state).toBe("closed");
  expect(decoders[1].configs).toEqual([expect.objectContaining({ codec: "avc1.640028", description: high })]);
  expect(decoders[1].chunks.map((c) => c.type)).toEqual(["key"]);
  // The three frames the old decoder held are lost with it.
  expect(d.counts.failed).toBe(3);

  // A record the platform refuses: the stream waits for the next key frame, and asks for one.
  refuseConfigure = true;
  now += 2000;
  const asked = asks.length;
  d.push(frame(true, new Uint8Array([1, 0x4d, 0x00, 0x28, 0xff])));
  d.push(frame(false));
  expect(d.waiting).toBe(true);
  expect(asks.length).toBe(asked + 1);
  expect(d.counts).toMatchObject({ failed: 5, beforeKey: 1 });
});

test("a decode exception or a platform error resets: decoder closed, key frame asked for, the next key frame builds a new one", () => {
  const { d, asks } = make();
  d.push(frame(true));
  decoders[0].failDecode = true;
  now = 2000;
  d.push(frame(false));
  expect(console.warn).toHaveBeenCalledWith("video decode", expect.any(Error));
  expect(decoders[0].state).toBe("closed");
  expect(d.waiting).toBe(true);
  expect(asks).toEqual([1000, 2000]);
  d.push(frame(false));
  expect(decoders).toHaveLength(1);

  d.push(frame(true));
  expect(decoders).toHaveLength(2);
  decoders[1].init.error(new DOMException("decoding failed"));
  expect(console.warn).toHaveBeenCalledWith("video decoder", expect.any(DOMException));
  expect(decoders[1].state).toBe("closed");
  expect(d.waiting).toBe(true);
});


test("a picture is read out as RGBA bytes and put at the top left of a canvas of its size; the first one is reported once", async () => {
  const { d, out, c, first } = decoding();
  const p = picture(4, 2);
  out(p);
  expect(p.copyTo).toHaveBeenCalledWith(expect.any(Uint8ClampedArray), { format: "RGBA", colorSpace: "srgb" });
  await copied(p);
  expect(p.close).toHaveBeenCalledTimes(1);
  expect(c.ctx.putImageData).toHaveBeenCalledWith(expect.objectContaining({ width: 4, height: 2, data: new Uint8ClampedArray(32).fill(7) }), 0, 0);
  // Kept for the next picture's copy.
  expect(d.keptBytes).toBe(32);
  expect([c.width, c.height, c.dataset.renderer, c.dataset.pictures]).toEqual([4, 2, "bytes", "1"]);
  expect(d.pictureSize).toEqual({ w: 4, h: 2 });
  animationFrame();
  const q = picture(4, 2);
  out(q);
  await copied(q);
  expect(first).toHaveBeenCalledTimes(1);
  expect(d.picturesShown).toBe(2);
});

test("only the newest picture waits: one it replaces is closed undrawn as overtaken, and at most one is drawn per animation frame", async () => {
  const { d, out } = decoding();
  const a = picture();
  out(a);
  // While a is read out, b and c come: c replaces b.
  const b = picture();
  const c = picture();
  out(b);
  out(c);
  expect(b.close).toHaveBeenCalledTimes(1);
  expect(b.copyTo).not.toHaveBeenCalled();
  await copied(a);
  // a was drawn in this frame, so c waits for the next one.
  expect(c.copyTo).not.toHaveBeenCalled();
  animationFrame();
  expect(c.copyTo).toHaveBeenCalledTimes(1);
  await copied(c);
  expect(d.counts).toMatchObject({ drawn: 2, overtaken: 1 });
  // With nothing waiting no frame is asked for, and a picture after a drawn frame is drawn at once.
  animationFrame();
  expect(frames).toHaveLength(0);
  const e = picture();
  out(e);
  expect(e.copyTo).toHaveBeenCalledTimes(1);
});

test.each<[string, Picture]>([
  ["refuses the copy", picture(1920, 1080)],
  ["copies 4:2:0 planes instead of RGBA", picture(1920, 1080, [{ offset: 0, stride: 1920 }, { offset: 8, stride: 960 }, { offset: 10, stride: 960 }])],
  ["copies rows of the wrong stride", picture(1920, 1080, [{ offset: 0, stride: 1920 * 4 + 64 }])],
])("a platform that %s has that picture and all later ones drawn as they are, at the size the canvas is shown at", async (name, p) => {
  box = { w: 960, h: 600, fit: "contain" };
  const { d, out, c } = decoding();
  out(p);
  if (name === "refuses the copy") p.settle().reject(new DOMException("format", "NotSupportedError"));
  else p.settle().resolve();
  await settled();
  expect(c.ctx.putImageData).not.toHaveBeenCalled();
  expect(c.ctx.drawImage).toHaveBeenCalledWith(p, 0, 0, 960, 540);
  expect([c.width, c.height, c.dataset.renderer]).toEqual([960, 540, "2d"]);
  expect(p.close).toHaveBeenCalledTimes(1);
  animationFrame();
  const later = picture(1920, 1080);
  out(later);
  expect(later.copyTo).not.toHaveBeenCalled();
  expect(later.close).toHaveBeenCalledTimes(1);
  expect(d.counts.drawn).toBe(2);
});

test("where copies come out as 4:2:0 planes whatever is asked, pictures are converted at the size shown: the first from its copy, later ones copied as planes", async () => {
  box = { w: 960, h: 600, fit: "contain" };
  const { d, out, c } = decoding();
  await settled();
  // BT.709 video-range red and blue.
  const red: [number, number, number] = [63, 102, 240];
  const blue: [number, number, number] = [32, 240, 118];
  const pixelOf = () => [...(c.ctx.putImageData.mock.lastCall![0] as ImageData).data.subarray(0, 4)];
  const a = planarPicture(1920, 1080, red);
  out(a);
  expect(a.copyTo).toHaveBeenCalledWith(expect.any(Uint8ClampedArray), { format: "RGBA", colorSpace: "srgb" });
  await copied(a);
  // In bands of rows from the top, which together fill the canvas.
  const bands = c.ctx.putImageData.mock.calls.map(([image, x, y]) => [(image as ImageData).width, x, y, (image as ImageData).height]);
  expect(bands[0].slice(0, 3)).toEqual([960, 0, 0]);
  expect(bands.every(([w, x], i) => w === 960 && x === 0 && (i === 0 || bands[i - 1][2] + bands[i - 1][3] === bands[i][2]))).toBe(true);
  expect(bands.at(-1)![2] + bands.at(-1)![3]).toBe(540);
  expect(pixelOf().map((v, i) => Math.abs(v - [255, 0, 0, 255][i]) <= 2)).toEqual([true, true, true, true]);
  expect([c.width, c.height, c.dataset.renderer]).toEqual([960, 540, "planes"]);
  expect(a.close).toHaveBeenCalledTimes(1);
  // The RGBA bytes the first copy needed room for are not kept for the planes that follow.
  expect(d.keptBytes).toBe(0);

  animationFrame();
  const b = planarPicture(1920, 1080, blue);
  out(b);
  expect(b.copyTo).toHaveBeenCalledTimes(1);
  expect(b.copyTo.mock.lastCall).toHaveLength(1);
  expect((b.copyTo.mock.lastCall![0] as Uint8Array).length).toBe(1920 * 1080 * 1.5);
  await copied(b);
  expect(pixelOf().map((v, i) => Math.abs(v - [0, 0, 255, 255][i]) <= 2)).toEqual([true, true, true, true]);
  expect(b.close).toHaveBeenCalledTimes(1);

  // A copy that comes out otherwise: that picture drawn as it is, the next one read out as RGBA again.
  animationFrame();
  const odd = planarPicture(1920, 1080, red, [{ offset: 0, stride: 1920 }]);
  out(odd);
  await copied(odd);
  expect(c.ctx.drawImage).toHaveBeenCalledWith(odd, 0, 0, 960, 540);
  expect(odd.close).toHaveBeenCalledTimes(1);
  animationFrame();
  const next = planarPicture(1920, 1080, red);
  out(next);
  expect(next.copyTo).toHaveBeenCalledWith(expect.any(Uint8ClampedArray), { format: "RGBA", colorSpace: "srgb" });
  expect(d.counts).toMatchObject({ drawn: 3, failed: 0 });
});

test("without the converter, 4:2:0 planes for RGBA mean pictures drawn as they are", async () => {
  converter = Promise.resolve(null);
  box = { w: 960, h: 600, fit: "contain" };
  const { out, c } = decoding();
  await settled();
  const p = planarPicture(1920, 1080, [63, 102, 240]);
  out(p);
  await copied(p);
  expect(c.ctx.putImageData).not.toHaveBeenCalled();
  expect(c.ctx.drawImage).toHaveBeenCalledWith(p, 0, 0, 960, 540);
});

test("a picture whose visible part is not its display size is drawn as it is", () => {
  const { out, c } = decoding();
  const p = Object.assign(picture(640, 360), { visibleRect: { x: 0, y: 0, width: 640, height: 368 } });
  out(p);
  expect(p.copyTo).not.toHaveBeenCalled();
  expect(c.ctx.drawImage).toHaveBeenCalledWith(p, 0, 0, 640, 360);
});

test("a failed drawing is reported and the picture still closed; the next picture is drawn", async () => {
  const reported = vi.fn();
  vi.stubGlobal("reportError", reported);
  const { d, out, c } = decoding();
  c.ctx.putImageData.mockImplementationOnce(() => {
    throw new Error("draw failed");
  });
  const p = picture();
  out(p);
  await copied(p);
  expect(reported).toHaveBeenCalledWith(expect.objectContaining({ message: "draw failed" }));
  expect(p.close).toHaveBeenCalledTimes(1);
  animationFrame();
  const q = picture();
  out(q);
  await copied(q);
  expect(d.picturesShown).toBe(1);
});

test.each([
  ["its queue passes the bound", () => void (decoders[0].decodeQueueSize = BEHIND_QUEUE + 1)],
  ["its oldest frame waits too long for its picture", () => void (now += BEHIND_MS + 1)],
])("a decoder behind because %s: delta frames are skipped and a key frame asked for, which starts a new decoder", (_, fallBehind) => {
  const { d, asks } = make();
  d.push(frame(true));
  d.push(frame(false));
  d.push(frame(false));
  now = 5000;
  fallBehind();
  const at = now;
  d.push(frame(false));
  d.push(frame(false));
  expect(asks).toEqual([1000, at]);
  expect(decoders[0].chunks).toHaveLength(3);
  now = at + 500;
  tick!();
  now = at + 1000;
  tick!();
  expect(asks).toEqual([1000, at, at + 1000]);
  d.push(frame(true));
  expect(decoders[0].state).toBe("closed");
  expect(decoders[1].chunks.map((c) => c.type)).toEqual(["key"]);
  d.push(frame(false));
  expect(decoders[1].chunks).toHaveLength(2);
  // The two skipped, and the three the old decoder still held.
  expect(d.counts).toMatchObject({ received: 7, behind: 5, failed: 0 });
});

test("a decoder holding a few frames, not yet long, is not behind", () => {
  const { d } = make();
  d.push(frame(true));
  decoders[0].decodeQueueSize = BEHIND_QUEUE;
  for (let i = 0; i < 5; i++) {
    now += BEHIND_MS / 5;
    d.push(frame(false));
  }
  expect(decoders[0].chunks).toHaveLength(6);
  expect(d.counts.behind).toBe(0);
});

test("closing stops the timer and the decoder, closes the waiting picture as overtaken, empties the canvas, once; a copy done later is not drawn", async () => {
  const { d, out, c } = decoding();
  const a = picture();
  const b = picture();
  out(a);
  out(b);
  d.close();
  d.close();
  expect(stopped).toBe(1);
  expect(decoders[0].state).toBe("closed");
  expect(b.close).toHaveBeenCalledTimes(1);
  expect([c.width, c.height]).toEqual([0, 0]);
  await copied(a);
  expect(a.close).toHaveBeenCalledTimes(1);
  expect(c.ctx.putImageData).not.toHaveBeenCalled();
  d.push(frame(true));
  expect(decoders).toHaveLength(1);

  const again = new WebDecoder({ canvas: c, onFirstPicture: () => {}, requestKeyframe: () => {}, platform });
  again.push(frame(true));
  const p = picture(8, 4);
  decoders[1].init.output(p);
  await copied(p);
  expect([c.width, c.height]).toEqual([8, 4]);
});

test("a first copy that comes out as 4:2:0 planes after the tile closed is not drawn: the canvas stays empty and no converter is made", async () => {
  box = { w: 960, h: 600, fit: "contain" };
  const { d, out, c } = decoding();
  await settled();
  const instances = vi.spyOn(WebAssembly, "Instance");
  const a = planarPicture(1920, 1080, [63, 102, 240]);
  out(a);
  d.close();
  await copied(a);
  expect(a.close).toHaveBeenCalledTimes(1);
  expect(c.ctx.putImageData).not.toHaveBeenCalled();
  expect([c.width, c.height]).toEqual([0, 0]);
  expect(instances).not.toHaveBeenCalled();
  // The picture in its copy is counted where it went, so that the tile's counts add up to what it received.
  expect(d.counts).toMatchObject({ received: 1, drawn: 0, overtaken: 1 });
});

test("every frame is accounted for: drawn, overtaken, dropped before a key frame, skipped behind, or failed, and the tile's line says so", async () => {
  const info = vi.spyOn(console, "info").mockImplementation(() => {});
  const { d, out } = decoding("screen of 2"); // 1 frame
  for (let i = 0; i < 5; i++) d.push(frame(false)); // 2-6: two of them stay in the decoder
  const a = picture();
  const b = picture();
  out(a);
  out(b); // a drawn, b waits
  await copied(a);
  animationFrame();
  await copied(b);
  out(picture()); // overtaken by the next one
  out(picture()); // still waiting when the tile closes: overtaken too
  now += BEHIND_MS + 1;
  d.push(frame(false)); // 7, behind
  d.push(frame(true)); // 8: the old decoder's two frames count as behind; 8 goes to a new one
  decoders[1].failDecode = true;
  d.push(frame(false)); // 9, refused: the new decoder resets with frame 8 in it
  d.push(frame(false)); // waiting again
  d.push(frame(true)); // 11, still in the decoder at the close
  expect(d.counts).toEqual({ received: 11, drawn: 2, overtaken: 1, beforeKey: 1, behind: 3, failed: 2 });
  expect(info).toHaveBeenCalledWith("video screen of 2: behind at 2.0 s with 2 frames in the decoder (the oldest 1001 ms), skipping to the next key frame");
  d.close();
  expect(info).toHaveBeenCalledWith(
    "video screen of 2: received 11, drawn 2, overtaken 2, before a key frame 1, behind 3, failed 2, still decoding 1",
  );
});
