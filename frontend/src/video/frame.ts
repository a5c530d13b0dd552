// The video frame message that reaches a window over its binary channel, from the shell or from the
// demo's encoder: a 12-byte big-endian header, the optional avcC record, then one access unit.
//   0 user (4) · 4 timestamp in 90 kHz ticks (4) · 8 flags, bit 0 key frame (1) · 9 stream (1)
//   10 description length n (2) · 12 description (n) · 12 + n data (rest)

export type VideoStream = "screen" | "camera";

/** One parsed frame; `description` and `data` are views into the message's buffer. */
export interface VideoFrameMessage {
  user: number;
  /** 90 kHz ticks. */
  timestamp: number;
  keyframe: boolean;
  stream: VideoStream;
  /** The avcC record, or null when the message carries none. */
  description: Uint8Array | null;
  /** One H.264 access unit, its NAL units length-prefixed. */
  data: Uint8Array;
}

export const HEADER_BYTES = 12;
/** The longest description the header can name; longer records are left out. */
export const MAX_DESCRIPTION = 0xffff;

/** Parses one channel message; null for a message too short, with an unknown stream or a description past its end. */
export function parseFrame(message: ArrayBuffer): VideoFrameMessage | null {
  if (message.byteLength < HEADER_BYTES) return null;
  const head = new DataView(message);
  const streamByte = head.getUint8(9);
  if (streamByte > 1) return null;
  const n = head.getUint16(10);
  if (HEADER_BYTES + n > message.byteLength) return null;
  return {
    user: head.getUint32(0),
    timestamp: head.getUint32(4),
    keyframe: (head.getUint8(8) & 1) === 1,
    stream: streamByte === 1 ? "camera" : "screen",
    description: n > 0 ? new Uint8Array(message, HEADER_BYTES, n) : null,
    data: new Uint8Array(message, HEADER_BYTES + n),
  };
}

/** Builds one channel message; a description longer than the header can name is left out. */
export function buildFrame(f: { user: number; timestamp: number; keyframe: boolean; stream: VideoStream; description?: Uint8Array | null; data: Uint8Array }): ArrayBuffer {
  const desc = f.description && f.description.length <= MAX_DESCRIPTION ? f.description : null;
  const n = desc?.length ?? 0;
  const out = new ArrayBuffer(HEADER_BYTES + n + f.data.length);
  const head = new DataView(out);
  head.setUint32(0, f.user >>> 0);
  head.setUint32(4, f.timestamp >>> 0);
  head.setUint8(8, f.keyframe ? 1 : 0);
  head.setUint8(9, f.stream === "camera" ? 1 : 0);
  head.setUint16(10, n);
  const bytes = new Uint8Array(out);
  if (desc) bytes.set(desc, HEADER_BYTES);
  bytes.set(f.data, HEADER_BYTES + n);
  return out;
}

/** The codec text of an avcC record ("avc1.PPCCLL"), or null when it is under 4 bytes or not version 1. */
export function codecText(description: Uint8Array | null): string | null {
  if (!description || description.length < 4 || description[0] !== 1) return null;
  const hex = (b: number) => b.toString(16).padStart(2, "0");
  return `avc1.${hex(description[1])}${hex(description[2])}${hex(description[3])}`;
}

/** 90 kHz ticks as whole microseconds. */
export function ticksToMicros(ticks: number): number {
  return Math.round((ticks * 1000) / 90);
}

/** Microseconds as 90 kHz ticks, wrapped to 32 bits. */
export function microsToTicks(us: number): number {
  return Math.round((us * 90) / 1000) >>> 0;
}
