// The video benchmarks' stream: pictures drawn on a canvas, encoded as H.264 in the page, each chunk
// made into the channel message the shell would send (key frames with their avcC record), parsed.
import { buildFrame, microsToTicks, parseFrame, type VideoFrameMessage } from "../src/video/frame";

export interface StreamOptions {
  width: number;
  height: number;
  codec: string;
  bitrate: number;
  /** A key frame every this many pictures. */
  keyEvery: number;
  /** Draws picture `n` (30 a second). */
  draw(ctx: OffscreenCanvasRenderingContext2D, n: number): void;
  /** Waits while more than this many pictures are queued in the encoder; none, no wait. */
  queued?: number;
}

/** `count` pictures of a 30 fps stream as parsed channel messages, in order. */
export async function encodeStream(count: number, o: StreamOptions): Promise<VideoFrameMessage[]> {
  const canvas = new OffscreenCanvas(o.width, o.height);
  const ctx = canvas.getContext("2d")!;
  const out: VideoFrameMessage[] = [];
  let description: Uint8Array | null = null;
  const encoder = new VideoEncoder({
    output(chunk, meta) {
      const d = meta?.decoderConfig?.description;
      if (d) description = ArrayBuffer.isView(d) ? new Uint8Array(d.buffer, d.byteOffset, d.byteLength).slice() : new Uint8Array(d).slice();
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      const key = chunk.type === "key";
      out.push(parseFrame(buildFrame({ user: 1, timestamp: microsToTicks(chunk.timestamp), keyframe: key, stream: "screen", description: key ? description : null, data }))!);
    },
    error: (e) => console.warn("bench encoder", e),
  });
  encoder.configure({ codec: o.codec, width: o.width, height: o.height, bitrate: o.bitrate, framerate: 30, avc: { format: "avc" }, latencyMode: "realtime" });
  for (let n = 0; n < count; n++) {
    o.draw(ctx, n);
    const picture = new VideoFrame(canvas, { timestamp: Math.round((n / 30) * 1e6) });
    encoder.encode(picture, { keyFrame: n % o.keyEvery === 0 });
    picture.close();
    while (o.queued !== undefined && encoder.encodeQueueSize > o.queued) await new Promise((r) => setTimeout(r, 5));
  }
  await encoder.flush();
  encoder.close();
  return out;
}
