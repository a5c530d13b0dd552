// A synthetic video stream of the demo: pictures drawn on an off-screen canvas, encoded as real H.264
// by the page's own encoder and handed to the frame sink as channel messages, the same bytes the
// shell sends for received video. Without an encoder the stream is a placeholder that does nothing.
import { buildFrame, microsToTicks, type VideoStream } from "../video/frame";

export type FrameSink = (message: ArrayBuffer) => void;
export type Draw = (ctx: OffscreenCanvasRenderingContext2D, t: number, width: number, height: number) => void;

export interface StreamSpec {
  user: number;
  stream: VideoStream;
  width: number;
  height: number;
  fps: number;
  bitrate: number;
  draw: Draw;
}

export interface SyntheticStream {
  /** Marks the next frame as a key frame. */
  requestKeyframe(): void;
  stop(): void;
}

/** A copy of the bytes of a buffer or a view on one. */
function copyBytes(d: AllowSharedBufferSource): Uint8Array {
  return ArrayBuffer.isView(d) ? new Uint8Array(d.buffer, d.byteOffset, d.byteLength).slice() : new Uint8Array(d).slice();
}

const placeholder: SyntheticStream = { requestKeyframe() {}, stop() {} };

/** Starts a stream whose messages go to `sink()` (read at each frame). */
export function startStream(spec: StreamSpec, sink: () => FrameSink | null): SyntheticStream {
  if (typeof VideoEncoder !== "function" || typeof OffscreenCanvas !== "function") return placeholder;
  const canvas = new OffscreenCanvas(spec.width, spec.height);
  const ctx = canvas.getContext("2d");
  if (!ctx) return placeholder;

  let description: Uint8Array | null = null;
  const encoder = new VideoEncoder({
    output(chunk, meta) {
      const d = meta?.decoderConfig?.description;
      if (d) description = copyBytes(d);
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      const keyframe = chunk.type === "key";
      sink()?.(
        buildFrame({ user: spec.user, timestamp: microsToTicks(chunk.timestamp), keyframe, stream: spec.stream, description: keyframe ? description : null, data }),
      );
    },
    error: (e) => console.warn("mock video encoder", e),
  });
  try {
    encoder.configure({
      codec: "avc1.42001f",
      width: spec.width,
      height: spec.height,
      bitrate: spec.bitrate,
      framerate: spec.fps,
      avc: { format: "avc" },
      latencyMode: "realtime",
    });
  } catch (e) {
    console.warn("mock video encoder", e);
    return placeholder;
  }

  let n = 0;
  let keyAsked = false;
  const timer = setInterval(() => {
    if (encoder.state !== "configured") return;
    const t = n / spec.fps;
    spec.draw(ctx, t, spec.width, spec.height);
    const picture = new VideoFrame(canvas, { timestamp: Math.round(t * 1_000_000) });
    const keyFrame = n === 0 || keyAsked || n % (4 * spec.fps) === 0;
    keyAsked = false;
    try {
      encoder.encode(picture, { keyFrame });
    } finally {
      picture.close();
    }
    n++;
  }, 1000 / spec.fps);

  return {
    requestKeyframe() {
      keyAsked = true;
    },
    stop() {
      clearInterval(timer);
      if (encoder.state !== "closed") encoder.close();
    },
  };
}
