import { describe, expect, test } from "vitest";
import { probe } from "../../tools/probe-commands";
import { buildFrame, codecText, microsToTicks, parseFrame, ticksToMicros } from "./frame";

const bytes = (...b: number[]) => new Uint8Array(b).buffer;
const header = (stream: number, n: number, flags = 1) => [0, 0, 0, 7, 0, 0, 3, 0x84, flags, stream, n >> 8, n & 255];

describe("parsing a channel message", () => {
  test.each([
    ["11 bytes", bytes(...header(1, 0).slice(0, 11))],
    ["a stream byte of 2", bytes(...header(2, 0))],
    ["a description length past the end", bytes(...header(1, 3), 1, 2)],
    ["a description length of 65535 on a short message", bytes(...header(0, 0xffff), 1)],
  ])("%s is dropped", (_, m) => {
    expect(parseFrame(m)).toBeNull();
  });

  test("exactly 12 bytes with no description is a frame with empty data", () => {
    const f = parseFrame(bytes(...header(0, 0, 0)))!;
    expect(f).toMatchObject({ user: 7, timestamp: 900, keyframe: false, stream: "screen", description: null });
    expect(f.data.length).toBe(0);
  });

  test("header fields, description and data are read big-endian and in place", () => {
    const m = bytes(0xff, 0xff, 0xff, 0xfe, 0x80, 0, 0, 1, 0xff, 1, 0, 4, 1, 0x42, 0, 0x1f, 9, 8, 7);
    const f = parseFrame(m)!;
    expect(f.user).toBe(0xfffffffe);
    expect(f.timestamp).toBe(0x80000001);
    // Only bit 0 of the flags byte counts.
    expect(f.keyframe).toBe(true);
    expect(f.stream).toBe("camera");
    expect([...f.description!]).toEqual([1, 0x42, 0, 0x1f]);
    expect([...f.data]).toEqual([9, 8, 7]);
  });

  test("a built message parses back to the same frame; a description over 65535 bytes is left out", () => {
    const data = new Uint8Array([0, 0, 0, 1, 0x65]);
    const desc = new Uint8Array([1, 0x64, 0, 0x28]);
    const f = parseFrame(buildFrame({ user: 12, timestamp: 2 ** 32 + 5, keyframe: true, stream: "camera", description: desc, data }))!;
    expect(f).toMatchObject({ user: 12, timestamp: 5, keyframe: true, stream: "camera" });
    expect([...f.description!]).toEqual([...desc]);
    expect([...f.data]).toEqual([...data]);

    const big = new Uint8Array(0x10000);
    const m = buildFrame({ user: 1, timestamp: 0, keyframe: true, stream: "screen", description: big, data });
    expect(m.byteLength).toBe(12 + data.length);
    const edge = buildFrame({ user: 1, timestamp: 0, keyframe: true, stream: "screen", description: big.subarray(1), data });
    expect(parseFrame(edge)!.description!.length).toBe(0xffff);
  });
});

test.each([
  [[1, 0x42, 0xc0, 0x1e, 0xff], "avc1.42c01e"],
  [[1, 0x64, 0x00, 0x0a], "avc1.64000a"],
  [[1, 0x42, 0x00], null],
  [[0, 0x42, 0x00, 0x1f], null],
  [[], null],
])("the codec text of %j is %s", (desc, text) => {
  expect(codecText(new Uint8Array(desc))).toBe(text);
});

test("90 kHz ticks and microseconds convert with rounding, ticks wrapping at 32 bits", () => {
  expect(ticksToMicros(90)).toBe(1000);
  expect(ticksToMicros(1)).toBe(11);
  expect(microsToTicks(33_333)).toBe(3000);
  expect(microsToTicks(((2 ** 32 + 10) * 1000) / 90)).toBe(10);
});

test("the probe answers frame requests from the same parser", () => {
  expect(probe(["frame", "0000000700000384010100040164001fAABB"], "")).toBe(
    '{"user":7,"timestamp":900,"keyframe":true,"stream":"camera","description":4,"data":2,"codec":"avc1.64001f"}',
  );
  expect(probe(["frame", "000000070000038401010003010203"], "")).toBe(
    '{"user":7,"timestamp":900,"keyframe":true,"stream":"camera","description":3,"data":0,"codec":null}',
  );
  expect(probe(["frame", "000000070000038401020000"], "")).toBe("DROP");
  expect(() => probe(["frame", "abc"], "")).toThrow(/probe frame HEX/);
});
