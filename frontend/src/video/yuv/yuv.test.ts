import { beforeAll, beforeEach, expect, test } from "vitest";
import { stubImageData } from "../../test/image-data";
import { bandRows, compileConverter, matrixOf, PlaneConverter, type Plane, type YuvMatrix } from "./yuv";

let module: WebAssembly.Module;
beforeAll(async () => {
  module = (await compileConverter())!;
});
beforeEach(stubImageData);

const BT601 = matrixOf(null);
const BT709 = matrixOf({ matrix: "bt709", fullRange: false });
const FULL601 = matrixOf({ matrix: "smpte170m", fullRange: true });

/** The colour of one sample triple, in floating point and clipped: what the converter approximates. */
function reference(y: number, u: number, v: number, m: YuvMatrix): number[] {
  const l = m.fullRange ? y : ((y - 16) * 255) / 219;
  const c = (x: number) => (m.fullRange ? x - 128 : ((x - 128) * 255) / 224);
  const kg = 1 - m.kr - m.kb;
  const r = l + 2 * (1 - m.kr) * c(v);
  const b = l + 2 * (1 - m.kb) * c(u);
  const g = (l - m.kr * r - m.kb * b) / kg;
  return [r, g, b].map((x) => Math.min(255, Math.max(0, Math.round(x))));
}

interface Fixture {
  bytes: Uint8Array;
  planes: Plane[];
}

/**
 * A `w`×`h` 4:2:0 picture laid out as a platform might copy it: `pad` bytes before each plane and at
 * the end of each row. `sample(x, y)` gives the luma at a pixel and the chroma of its 2x2 block.
 */
function fixture(w: number, h: number, pad: number, sample: (x: number, y: number) => [number, number, number]): Fixture {
  const cw = Math.ceil(w / 2);
  const ch = Math.ceil(h / 2);
  const ys = w + pad;
  const cs = cw + pad;
  const planes = [{ offset: pad, stride: ys }];
  planes.push({ offset: planes[0].offset + ys * h + pad, stride: cs });
  planes.push({ offset: planes[1].offset + cs * ch + pad, stride: cs });
  const bytes = new Uint8Array(planes[2].offset + cs * ch).fill(0xee);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) bytes[planes[0].offset + y * ys + x] = sample(x, y)[0];
  for (let y = 0; y < ch; y++)
    for (let x = 0; x < cw; x++) {
      const [, u, v] = sample(2 * x, 2 * y);
      bytes[planes[1].offset + y * cs + x] = u;
      bytes[planes[2].offset + y * cs + x] = v;
    }
  return { bytes, planes };
}

/** The whole output of `c`'s conversion, put together from its bands, and each band's first row and height. */
function gathered(c: PlaneConverter, planes: readonly Plane[], picture: { w: number; h: number }, out: { w: number; h: number }, m: YuvMatrix) {
  const image = { width: out.w, height: out.h, data: new Uint8ClampedArray(out.w * out.h * 4) };
  const bands: [number, number][] = [];
  c.convert(planes, picture, out, m, (band, row) => {
    expect(band.width).toBe(out.w);
    image.data.set(band.data, row * out.w * 4);
    bands.push([row, band.height]);
  });
  return { image, bands };
}

function convert(f: Fixture, w: number, h: number, out: { w: number; h: number }, m: YuvMatrix) {
  const c = new PlaneConverter(module);
  c.input(f.bytes.length, out).set(f.bytes);
  const { image, bands } = gathered(c, f.planes, { w, h }, out, m);
  const at = (x: number, y: number) => [...image.data.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 4)];
  return { image, at, bands };
}

// Colours from black to white, the primaries and samples far outside the video range, each block of
// 2x2 pixels one colour, across more than one run of eight output pixels so that both the vector loop
// and the tail after it are seen.
const COLOURS: [number, number, number][] = [
  [16, 128, 128],
  [235, 128, 128],
  [81, 90, 240],
  [145, 54, 34],
  [41, 240, 110],
  [0, 0, 0],
  [255, 255, 255],
  [255, 0, 255],
  [0, 255, 0],
  [126, 200, 60],
  [200, 30, 150],
];

test.each<[string, YuvMatrix, number]>([
  ["BT.601 video range, halved", BT601, 2],
  ["BT.709 video range, halved", BT709, 2],
  ["BT.601 full range, halved", FULL601, 2],
  ["BT.601 video range, at its own size", BT601, 1],
  ["BT.709 video range, a third (interpolated)", BT709, 3],
])("each colour comes out within a level of the exact conversion: %s", (_, m, step) => {
  const blocks = 2 * COLOURS.length;
  const w = blocks * step;
  const h = 2 * step;
  // Each colour two output pixels wide: the luma and the chroma an output pixel takes are all of it.
  const colour = (x: number) => COLOURS[Math.floor(x / (2 * step)) % COLOURS.length];
  const f = fixture(w, h, 5, (x) => colour(x));
  const { image, at } = convert(f, w, h, { w: blocks, h: 2 }, m);
  expect([image.width, image.height]).toEqual([blocks, 2]);
  for (let y = 0; y < image.height; y++)
    for (let x = 0; x < image.width; x++) {
      const [yy, u, v] = colour(x * step);
      const want = reference(yy, u, v, m);
      const got = at(x, y);
      expect(got[3]).toBe(255);
      for (let i = 0; i < 3; i++) expect(Math.abs(got[i] - want[i]), `pixel ${x},${y} of ${JSON.stringify([yy, u, v])}: ${got} for ${want}`).toBeLessThanOrEqual(1);
    }
});

test("halving takes the rounded mean of each 2x2 luma block", () => {
  // Luma differs inside every block; chroma neutral and full range, so each output level is the mean.
  const w = 18;
  const h = 4;
  const f = fixture(w, h, 3, (x, y) => [16 + ((x * 37 + y * 91) % 219), 128, 128]);
  const { image, at } = convert(f, w, h, { w: 9, h: 2 }, FULL601);
  expect([image.width, image.height]).toEqual([9, 2]);
  for (let y = 0; y < 2; y++)
    for (let x = 0; x < 9; x++) {
      const s = (xx: number, yy: number) => 16 + ((xx * 37 + yy * 91) % 219);
      const mean = (s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1) + 2) >> 2;
      expect(at(x, y)[0], `pixel ${x},${y}`).toBe(mean);
    }
});

test.each<[number, number]>([
  [2, 1],
  [1, 2],
  [5, 3],
  [7, 5],
  [3, 1],
])("other sizes interpolate the luma at each output pixel's centre and clamp at the edges: %i to %i", (num, den) => {
  // A ramp across and down; neutral chroma and full range, so each output level is the luma itself.
  const w = 30;
  const h = 12;
  const luma = (x: number, y: number) => 20 + 6 * x + 3 * y;
  const f = fixture(w, h, 1, (x, y) => [luma(x, y), 128, 128]);
  const out = { w: Math.round((w * den) / num), h: Math.round((h * den) / num) };
  const { at } = convert(f, w, h, out, FULL601);
  const centre = (i: number, from: number, to: number) => Math.min(from - 1, Math.max(0, ((i + 0.5) * from) / to - 0.5));
  for (let y = 0; y < out.h; y++)
    for (let x = 0; x < out.w; x++) {
      const want = luma(centre(x, w, out.w), centre(y, h, out.h));
      expect(Math.abs(at(x, y)[1] - want), `pixel ${x},${y}: ${at(x, y)[1]} for ${want}`).toBeLessThanOrEqual(1);
    }
});

test("planes that reach past the copy, and an output larger than made room for, are refused before anything is read", () => {
  const f = fixture(8, 4, 0, () => [16, 128, 128]);
  const c = new PlaneConverter(module);
  const size = { w: 8, h: 4 };
  c.input(f.bytes.length - 1, size);
  expect(() => c.convert(f.planes, size, size, BT601, () => {})).toThrow(RangeError);
  c.input(f.bytes.length, size);
  expect(() => c.convert([f.planes[0], f.planes[1], { offset: f.planes[2].offset, stride: 1 }], size, size, BT601, () => {})).toThrow(RangeError);
  c.input(f.bytes.length, { w: 4, h: 2 });
  expect(() => c.convert(f.planes, size, size, BT601, () => {})).toThrow(RangeError);
});

test("a converter grows its memory for a larger picture and keeps converting", () => {
  const small = fixture(16, 2, 0, () => [235, 128, 128]);
  const c = new PlaneConverter(module);
  c.input(small.bytes.length, { w: 16, h: 2 }).set(small.bytes);
  expect([...gathered(c, small.planes, { w: 16, h: 2 }, { w: 16, h: 2 }, BT601).image.data.subarray(0, 4)]).toEqual([255, 255, 255, 255]);
  const big = fixture(1920, 1080, 0, () => [16, 128, 128]);
  c.input(big.bytes.length, { w: 1920, h: 1080 }).set(big.bytes);
  const { image } = gathered(c, big.planes, { w: 1920, h: 1080 }, { w: 1920, h: 1080 }, BT601);
  expect([...image.data.subarray(image.data.length - 4)]).toEqual([0, 0, 0, 255]);
});

test.each([
  ["its own size", 1, 1],
  ["half", 1, 2],
  ["interpolated", 3, 4],
])("a wide picture at %s comes in bands of rows from the top, each row once and from its own place in the picture", (_, num, den) => {
  // Wide enough that a band holds a few rows only; a ramp down the picture, so that a row converted
  // in the wrong band, or from the wrong source rows, shows. Neutral chroma and full range: each
  // output level is the luma at the output row's centre.
  const w = 2048;
  const h = 200;
  const f = fixture(w, h, 0, (_x, y) => [20 + y, 128, 128]);
  const out = { w: (w * num) / den, h: (h * num) / den };
  const c = new PlaneConverter(module);
  c.input(f.bytes.length, out).set(f.bytes);
  const { image, bands } = gathered(c, f.planes, { w, h }, out, FULL601);
  const rows = bandRows(out.w);
  expect(rows).toBeLessThan(out.h);
  expect(bands).toEqual(Array.from({ length: Math.ceil(out.h / rows) }, (_, i) => [i * rows, Math.min(rows, out.h - i * rows)]));
  for (let y = 0; y < out.h; y++) {
    const want = 20 + Math.min(h - 1, Math.max(0, ((y + 0.5) * h) / out.h - 0.5));
    for (const x of [0, out.w >> 1, out.w - 1]) {
      const level = image.data[(y * out.w + x) * 4 + 1];
      expect(Math.abs(level - want), `pixel ${x},${y}: ${level} for ${want}`).toBeLessThanOrEqual(1);
    }
  }
});

test("the matrix follows the picture's colour space, BT.601 for anything but BT.709", () => {
  expect(matrixOf({ matrix: "bt709", fullRange: true })).toEqual({ kr: 0.2126, kb: 0.0722, fullRange: true });
  expect(matrixOf({ matrix: "bt470bg", fullRange: false })).toEqual({ kr: 0.299, kb: 0.114, fullRange: false });
  expect(matrixOf(undefined)).toEqual({ kr: 0.299, kb: 0.114, fullRange: false });
});
