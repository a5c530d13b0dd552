import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { SLOW_DRAW_MS, WebDecoder, type DecoderPlatform } from "./decoder";
import type { VideoFrameMessage } from "./frame";
import type { Renderer } from "./renderer";

// A stand-in for the platform decoder, recording what the page asks of it.
class FakeDecoder {
  state: "unconfigured" | "configured" | "closed" = "unconfigured";
  configs: VideoDecoderConfig[] = [];
  chunks: { type: string; timestamp: number }[] = [];
  failConfigure = false;
  failDecode = false;
  constructor(readonly init: VideoDecoderInit) {}
  configure(c: VideoDecoderConfig) {
    if (this.failConfigure) throw new Error("unsupported");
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
type FakeRenderer = Renderer & { drawn: number; released: number; fail: boolean; cost: number; bytes: { pixels: Uint8ClampedArray; w: number; h: number }[] };
let renderer: FakeRenderer | null = null;
const platform: DecoderPlatform = {
  now: () => now,
  every(fn) {
    tick = fn;
    return () => void stopped++;
  },
  createDecoder(init) {
    const d = new FakeDecoder(init);
    decoders.push(d);
    return d as unknown as VideoDecoder;
  },
  createRenderer: () => renderer,
};

function canvas() {
  return { width: 300, height: 150, dataset: {} as Record<string, string>, getContext: () => null } as unknown as HTMLCanvasElement;
}

function picture(w = 640, h = 360) {
  return { displayWidth: w, displayHeight: h, close: vi.fn() } as unknown as VideoFrame & { close: ReturnType<typeof vi.fn> };
}

function make() {
  const asks: number[] = [];
  const first = vi.fn();
  const c = canvas();
  const d = new WebDecoder({ canvas: c, onFirstPicture: first, requestKeyframe: () => asks.push(now), platform });
  return { d, asks, first, c };
}

beforeEach(() => {
  now = 1000;
  tick = null;
  stopped = 0;
  decoders = [];
  renderer = Object.assign(
    {
      draw() {
        if (renderer!.fail) throw new Error("draw failed");
        now += renderer!.cost;
        renderer!.drawn++;
      },
      drawPixels(pixels: Uint8ClampedArray<ArrayBuffer>, w: number, h: number) {
        if (renderer!.fail) throw new Error("draw failed");
        renderer!.bytes.push({ pixels, w, h });
      },
      release() {
        renderer!.released++;
      },
    },
    { drawn: 0, released: 0, fail: false, cost: 0, bytes: [] },
  );
  vi.stubGlobal("EncodedVideoChunk", Chunk);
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

test("a refused configuration is a warning and the frame is dropped, still waiting", () => {
  const { d } = make();
  d.push(frame(true));
  const dec = decoders[0];
  dec.state = "unconfigured";
  dec.failConfigure = true;
  d.push(frame(true));
  expect(console.warn).toHaveBeenCalledWith("video configure", expect.any(Error));
  expect(dec.chunks).toHaveLength(1);
});

test("a decode exception or a platform error resets: decoder closed, key frame asked for, the next key frame builds a new one", () => {
  const { d, asks } = make();
  d.push(frame(true));
  decoders[0].failDecode = true;
  now = 3000;
  d.push(frame(false));
  expect(console.warn).toHaveBeenCalledWith("video decode", expect.any(Error));
  expect(decoders[0].state).toBe("closed");
  expect(d.waiting).toBe(true);
  expect(asks).toEqual([1000, 3000]);
  d.push(frame(false));
  expect(decoders).toHaveLength(1);

  d.push(frame(true));
  expect(decoders).toHaveLength(2);
  decoders[1].init.error(new DOMException("decoding failed"));
  expect(console.warn).toHaveBeenCalledWith("video decoder", expect.any(DOMException));
  expect(decoders[1].state).toBe("closed");
  expect(d.waiting).toBe(true);
});

test("pictures: the canvas takes the picture's size, each is closed also when drawing fails, the first one is reported once", () => {
  const { d, first, c } = make();
  d.push(frame(true));
  const out = decoders[0].init.output;
  const p1 = picture(960, 540);
  out(p1);
  out(picture(960, 540));
  expect([c.width, c.height]).toEqual([960, 540]);
  expect(c.dataset.renderer).toBe("webgl2");
  expect(first).toHaveBeenCalledTimes(1);
  expect(p1.close).toHaveBeenCalledTimes(1);
  expect(d.picturesShown).toBe(2);

  renderer!.fail = true;
  const p3 = picture(640, 360);
  expect(() => out(p3)).toThrow("draw failed");
  expect(p3.close).toHaveBeenCalledTimes(1);
  expect(d.pictureSize).toEqual({ w: 640, h: 360 });
});

test("without a WebGL2 renderer the 2D context draws the picture at the top left", () => {
  renderer = null;
  const drawImage = vi.fn();
  const { d, c } = make();
  (c as unknown as { getContext: () => unknown }).getContext = () => ({ drawImage });
  d.push(frame(true));
  const p = picture();
  decoders[0].init.output(p);
  expect(c.dataset.renderer).toBe("2d");
  expect(drawImage).toHaveBeenCalledWith(p, 0, 0);
});

test("closing stops the timer, closes the decoder, releases the renderer and empties the canvas, once; a later decoder sizes the canvas again", () => {
  const { d, c } = make();
  d.push(frame(true));
  decoders[0].init.output(picture());
  expect([c.width, c.height]).toEqual([640, 360]);
  d.close();
  d.close();
  expect(stopped).toBe(1);
  expect(decoders[0].state).toBe("closed");
  expect(renderer!.released).toBe(1);
  expect([c.width, c.height]).toEqual([0, 0]);
  d.push(frame(true));
  expect(decoders).toHaveLength(1);

  const again = new WebDecoder({ canvas: c, onFirstPicture: () => {}, requestKeyframe: () => {}, platform });
  again.push(frame(true));
  decoders[1].init.output(picture(1280, 720));
  expect([c.width, c.height]).toEqual([1280, 720]);
});

// A picture that can be read out as bytes: its copy waits until the test settles it and then gives
// `layout` (by default one plane of RGBA rows, as asked).
function readable(w = 4, h = 2, layout: PlaneLayout[] = [{ offset: 0, stride: w * 4 }]) {
  let settle: { resolve: () => void; reject: (e: unknown) => void } = { resolve() {}, reject() {} };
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
  };
  return Object.assign(p as unknown as VideoFrame & { close: ReturnType<typeof vi.fn>; copyTo: ReturnType<typeof vi.fn> }, { settle: () => settle });
}

const settled = () => new Promise((r) => setTimeout(r, 0));

/** A decoder whose renderer took longer than SLOW_DRAW_MS on its second picture. */
function slowed() {
  const m = make();
  m.d.push(frame(true));
  const out = decoders[0].init.output;
  renderer!.cost = SLOW_DRAW_MS + 1;
  out(readable());
  out(readable());
  return { ...m, out };
}

test("a slow first picture changes nothing; a slow later one makes the next pictures go through their RGBA bytes", async () => {
  const { d } = make();
  d.push(frame(true));
  const out = decoders[0].init.output;
  renderer!.cost = 50;
  const first = readable();
  out(first);
  const second = readable();
  out(second);
  expect(first.copyTo).not.toHaveBeenCalled();
  expect(second.copyTo).not.toHaveBeenCalled();

  const third = readable(4, 2);
  out(third);
  expect(third.copyTo).toHaveBeenCalledWith(expect.any(Uint8ClampedArray), { format: "RGBA", colorSpace: "srgb" });
  expect(third.close).not.toHaveBeenCalled();
  expect(d.picturesShown).toBe(2);
  third.settle().resolve();
  await settled();
  expect(third.close).toHaveBeenCalledTimes(1);
  expect(renderer!.bytes).toHaveLength(1);
  expect(renderer!.bytes[0]).toMatchObject({ w: 4, h: 2 });
  expect(renderer!.bytes[0].pixels).toEqual(new Uint8ClampedArray(32).fill(7));
  expect(d.picturesShown).toBe(3);
  expect(renderer!.drawn).toBe(2);
});

test("quick pictures keep being drawn as they are", () => {
  const { d } = make();
  d.push(frame(true));
  renderer!.cost = SLOW_DRAW_MS;
  const pictures = [readable(), readable(), readable()];
  for (const p of pictures) decoders[0].init.output(p);
  expect(pictures.map((p) => p.copyTo.mock.calls.length)).toEqual([0, 0, 0]);
  expect(renderer!.drawn).toBe(3);
});

test("read-out pictures: a later one drawn first makes the earlier one a skip; closing drops what is still being read; each is closed", async () => {
  const { d, out } = slowed();
  const a = readable();
  const b = readable();
  out(a);
  out(b);
  b.settle().resolve();
  await settled();
  a.settle().resolve();
  await settled();
  expect(renderer!.bytes).toHaveLength(1);
  expect(d.picturesShown).toBe(3);
  expect([a.close.mock.calls.length, b.close.mock.calls.length]).toEqual([1, 1]);

  const c = readable();
  out(c);
  d.close();
  c.settle().resolve();
  await settled();
  expect(c.close).toHaveBeenCalledTimes(1);
  expect(d.picturesShown).toBe(3);
});

test("a picture whose bytes the platform refuses is drawn as it is, and so are all later ones", async () => {
  const { d, out } = slowed();
  const refused = readable();
  out(refused);
  refused.settle().reject(new DOMException("format", "NotSupportedError"));
  await settled();
  expect(renderer!.drawn).toBe(3);
  expect(refused.close).toHaveBeenCalledTimes(1);
  const later = readable();
  out(later);
  expect(later.copyTo).not.toHaveBeenCalled();
  expect(renderer!.drawn).toBe(4);
  expect(d.picturesShown).toBe(4);
});

test.each<[string, PlaneLayout[]]>([
  ["4:2:0 in three planes", [{ offset: 0, stride: 4 }, { offset: 8, stride: 2 }, { offset: 10, stride: 2 }]],
  ["one plane of the wrong stride", [{ offset: 0, stride: 4 }]],
])("bytes copied as %s instead of RGBA are never drawn: that picture and all later ones are drawn as they are", async (_, layout) => {
  const { d, out } = slowed();
  const planar = readable(4, 2, layout);
  out(planar);
  planar.settle().resolve();
  await settled();
  expect(renderer!.bytes).toHaveLength(0);
  expect(renderer!.drawn).toBe(3);
  expect(planar.close).toHaveBeenCalledTimes(1);
  const later = readable();
  out(later);
  expect(later.copyTo).not.toHaveBeenCalled();
  expect(d.picturesShown).toBe(4);
});

test("a failed drawing of read-out bytes is reported and the picture still closed", async () => {
  const reported = vi.fn();
  vi.stubGlobal("reportError", reported);
  const { d, out } = slowed();
  renderer!.fail = true;
  const p = readable();
  out(p);
  p.settle().resolve();
  await settled();
  expect(reported).toHaveBeenCalledWith(expect.objectContaining({ message: "draw failed" }));
  expect(p.close).toHaveBeenCalledTimes(1);
  expect(d.picturesShown).toBe(2);
});

test("with the 2D context, read-out bytes are put at the top left", async () => {
  renderer = null;
  let clock = 0;
  const drawImage = vi.fn(() => void (clock++ > 0 && (now += SLOW_DRAW_MS + 1)));
  const putImageData = vi.fn();
  vi.stubGlobal(
    "ImageData",
    class {
      constructor(
        readonly data: Uint8ClampedArray,
        readonly width: number,
        readonly height: number,
      ) {}
    },
  );
  const { d, c } = make();
  (c as unknown as { getContext: () => unknown }).getContext = () => ({ drawImage, putImageData });
  d.push(frame(true));
  const out = decoders[0].init.output;
  out(readable());
  out(readable());
  const p = readable(4, 2);
  out(p);
  p.settle().resolve();
  await settled();
  expect(drawImage).toHaveBeenCalledTimes(2);
  expect(putImageData).toHaveBeenCalledWith(expect.objectContaining({ width: 4, height: 2, data: new Uint8ClampedArray(32).fill(7) }), 0, 0);
  expect(d.picturesShown).toBe(3);
});

test("every frame is accounted for: drawn, overtaken, dropped before a key frame, or failed, and the tile's line says so", async () => {
  const info = vi.spyOn(console, "info").mockImplementation(() => {});
  const c = canvas();
  const d = new WebDecoder({ canvas: c, label: "screen of 2", onFirstPicture: () => {}, requestKeyframe: () => {}, platform });
  d.push(frame(false));
  d.push(frame(false));
  d.push(frame(true)); // 1
  d.push(frame(false)); // 2
  d.push(frame(false)); // 3
  d.push(frame(false)); // 4
  const out = decoders[0].init.output;
  renderer!.cost = SLOW_DRAW_MS + 1;
  out(readable());
  out(readable()); // slow: later pictures are read out
  const late = readable();
  const early = readable();
  out(late);
  out(early);
  early.settle().resolve();
  await settled();
  late.settle().resolve();
  await settled();
  decoders[0].failDecode = true;
  d.push(frame(false)); // refused: the decoder resets
  d.push(frame(false)); // waiting again
  d.push(frame(true)); // 5, still in the decoder at the close
  expect(d.counts).toEqual({ received: 9, drawn: 3, overtaken: 1, beforeKey: 3, failed: 1 });
  d.close();
  expect(info).toHaveBeenCalledWith(
    "video screen of 2: received 9, drawn 3, overtaken 1, before a key frame 3, failed 1, still decoding 1",
  );
});
