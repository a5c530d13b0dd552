// Frames from a second H.264 encoder for the page's decoder: GStreamer's openh264enc writes an
// Annex-B stream of a test pattern; this script cuts it into access units, builds the avcC record
// from its parameter sets and turns every unit into a video channel message (length-prefixed NAL
// units, the record on key frames).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** Encodes `count` frames of `width`×`height` at 30 frames/s with OpenH264; returns the Annex-B bytes. */
export function encodeWithOpenH264(count, width, height) {
  const dir = mkdtempSync(join(tmpdir(), "dovrin-openh264-"));
  const out = join(dir, "frames.h264");
  try {
    execFileSync(
      "gst-launch-1.0",
      ["-q", "videotestsrc", `num-buffers=${count}`, "pattern=ball", "!", `video/x-raw,format=I420,width=${width},height=${height},framerate=30/1`, "!", "openh264enc", "!", "video/x-h264,stream-format=byte-stream,alignment=au", "!", "filesink", `location=${out}`],
      { stdio: ["ignore", "ignore", "pipe"] },
    );
    return new Uint8Array(readFileSync(out));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The NAL units of an Annex-B stream (start codes removed). */
export function nalUnits(stream) {
  const starts = [];
  for (let i = 0; i + 2 < stream.length; i++) {
    if (stream[i] === 0 && stream[i + 1] === 0 && stream[i + 2] === 1) {
      starts.push(i + 3);
      i += 2;
    }
  }
  return starts.map((s, k) => {
    let end = k + 1 < starts.length ? starts[k + 1] - 3 : stream.length;
    while (end > s && stream[end - 1] === 0) end--; // a four-byte start code's leading zero
    return stream.subarray(s, end);
  });
}

const type = (nal) => nal[0] & 0x1f;
const isSlice = (nal) => type(nal) === 1 || type(nal) === 5;
// first_mb_in_slice is ue(v); it is 0 exactly when the first bit after the header is 1.
const startsPicture = (nal) => isSlice(nal) && (nal[1] & 0x80) !== 0;

/** Groups NAL units into access units: a new one starts at a parameter set, SEI or delimiter, or a picture's first slice, once the current one has a slice. */
export function accessUnits(nals) {
  const units = [];
  let current = [];
  for (const nal of nals) {
    const t = type(nal);
    const opens = t === 6 || t === 7 || t === 8 || t === 9 || startsPicture(nal);
    if (opens && current.some(isSlice)) {
      units.push(current);
      current = [];
    }
    current.push(nal);
  }
  if (current.length) units.push(current);
  return units;
}

/** The avcC record for one SPS and one PPS, with 4-byte lengths. */
export function avcC(sps, pps) {
  return new Uint8Array([1, sps[1], sps[2], sps[3], 0xff, 0xe1, sps.length >> 8, sps.length & 255, ...sps, 1, pps.length >> 8, pps.length & 255, ...pps]);
}

/** One video channel message (the layout the page parses). */
export function frameMessage(user, timestamp, keyframe, stream, description, data) {
  const d = description ?? new Uint8Array(0);
  const out = new Uint8Array(12 + d.length + data.length);
  const head = new DataView(out.buffer);
  head.setUint32(0, user);
  head.setUint32(4, timestamp >>> 0);
  head.setUint8(8, keyframe ? 1 : 0);
  head.setUint8(9, stream === "camera" ? 1 : 0);
  head.setUint16(10, d.length);
  out.set(d, 12);
  out.set(data, 12 + d.length);
  return out;
}

/** The messages of `count` OpenH264 frames for `user`'s camera, 30 frames/s. */
export function openh264Messages(user, count = 60, width = 320, height = 180) {
  const units = accessUnits(nalUnits(encodeWithOpenH264(count, width, height)));
  let sps = null;
  let pps = null;
  return units.map((unit, i) => {
    for (const nal of unit) {
      if (type(nal) === 7) sps = nal;
      if (type(nal) === 8) pps = nal;
    }
    const key = unit.some((n) => type(n) === 5);
    // The parameter sets travel in the record; the data holds the picture's own units.
    const body = unit.filter((n) => type(n) !== 7 && type(n) !== 8 && type(n) !== 9);
    const data = new Uint8Array(body.reduce((s, n) => s + 4 + n.length, 0));
    let at = 0;
    for (const n of body) {
      new DataView(data.buffer).setUint32(at, n.length);
      data.set(n, at + 4);
      at += 4 + n.length;
    }
    return frameMessage(user, i * 3000, key, "camera", key && sps && pps ? avcC(sps, pps) : null, data);
  });
}
