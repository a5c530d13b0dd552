import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { WebDecoder, type DecoderPlatform } from "./decoder";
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
let renderer: (Renderer & { drawn: number; released: number; fail: boolean }) | null = null;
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
        renderer!.drawn++;
      },
      release() {
        renderer!.released++;
      },
    },
    { drawn: 0, released: 0, fail: false },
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

test("closing stops the timer, closes the decoder and releases the renderer, once", () => {
  const { d } = make();
  d.push(frame(true));
  decoders[0].init.output(picture());
  d.close();
  d.close();
  expect(stopped).toBe(1);
  expect(decoders[0].state).toBe("closed");
  expect(renderer!.released).toBe(1);
  d.push(frame(true));
  expect(decoders).toHaveLength(1);
});
