// Turns a decoded 4:2:0 picture into RGBA pixels for a 2D canvas at the size it is shown at, in
// WebAssembly (convert.c). Without a GPU this WebKit's own drawImage of such a picture converts and
// scales it in 12-14 ms at 1080p, and a canvas scaled by CSS costs as much again when painted; copying
// the planes out and converting them here straight to the size shown takes a fraction of that.
import type { Size } from "../size";
import { CONVERT_WASM } from "./convert_wasm";

/** How a picture's samples map to colours: the matrix's red and blue weights and the sample range. */
export interface YuvMatrix {
  kr: number;
  kb: number;
  fullRange: boolean;
}

/** The matrix a picture's colour space names: BT.709 where it says so, else BT.601 (what our encoders write). */
export function matrixOf(space: { matrix?: string | null; fullRange?: boolean | null } | null | undefined): YuvMatrix {
  return space?.matrix === "bt709"
    ? { kr: 0.2126, kb: 0.0722, fullRange: space.fullRange === true }
    : { kr: 0.299, kb: 0.114, fullRange: space?.fullRange === true };
}

/** The converter's coefficients for `m`, in 1024ths: luma scale and zero, then V to red, U and V to green, U to blue. */
export function coefficients(m: YuvMatrix): [number, number, number, number, number, number] {
  const kg = 1 - m.kr - m.kb;
  const y = m.fullRange ? 1 : 255 / 219;
  const c = m.fullRange ? 1 : 255 / 224;
  const q = (x: number) => Math.round(x * 1024);
  return [q(y), m.fullRange ? 0 : 16, q(2 * (1 - m.kr) * c), q(((2 * (1 - m.kb) * m.kb) / kg) * c), q(((2 * (1 - m.kr) * m.kr) / kg) * c), q(2 * (1 - m.kb) * c)];
}

/** One plane of a copy: where its first row starts and how far apart its rows are, in bytes. */
export interface Plane {
  offset: number;
  stride: number;
}

interface ConvertExports {
  memory: WebAssembly.Memory;
  /** Where the module's own stack and tables end. */
  __heap_base: WebAssembly.Global;
  convert(...args: number[]): void;
}

let compiled: Promise<WebAssembly.Module | null> | null = null;

/**
 * The compiled converter, compiled once for the page; null where the page cannot run WebAssembly
 * (none offered, or its policy forbids compiling).
 */
export function compileConverter(): Promise<WebAssembly.Module | null> {
  compiled ??= (async () => {
    try {
      if (typeof WebAssembly !== "object") return null;
      const bytes = Uint8Array.from(atob(CONVERT_WASM), (ch) => ch.charCodeAt(0));
      return await WebAssembly.compile(bytes);
    } catch (e) {
      console.warn("video: no picture converter", e);
      return null;
    }
  })();
  return compiled;
}

const PAGE = 65536;
/** The widest picture or output the converter takes (its row tables are fixed). */
export const MAX_WIDTH = 8192;
/** About how many bytes of RGBA output one band of rows holds (at least one row). */
export const BAND_BYTES = 256 * 1024;

/** How many output rows of width `w` one band holds. */
export function bandRows(w: number): number {
  return Math.max(1, Math.floor(BAND_BYTES / (w * 4)));
}

/**
 * One tile's converter: its own memory, so that a picture being copied into it is never overwritten by
 * another tile's. Use: `input(bytes, out)` for the copy's destination, then `convert` once the copy is
 * done, which hands each band of the output to be put on the canvas. The output is converted a band of
 * rows at a time (about BAND_BYTES), so the memory holds the copy and one band, not a second picture
 * beside the canvas's own.
 */
export class PlaneConverter {
  private readonly exports: ConvertExports;
  /** Where copies go: past the module's own stack and tables. */
  private readonly first: number;
  private inputBytes = 0;
  private outputAt = 0;
  private outputBytes = 0;

  constructor(module: WebAssembly.Module) {
    this.exports = new WebAssembly.Instance(module).exports as unknown as ConvertExports;
    this.first = Math.ceil(Number(this.exports.__heap_base.value) / 16) * 16;
  }

  /** Room for a copy of `bytes` bytes and the bands of an output of `out` pixels; answers where the copy goes. */
  input(bytes: number, out: Size): Uint8Array {
    const outputAt = this.first + Math.ceil(bytes / 16) * 16;
    const end = outputAt + out.w * Math.min(out.h, bandRows(out.w)) * 4;
    const memory = this.exports.memory;
    if (end > memory.buffer.byteLength) memory.grow(Math.ceil((end - memory.buffer.byteLength) / PAGE));
    this.inputBytes = bytes;
    this.outputAt = outputAt;
    this.outputBytes = end - outputAt;
    return new Uint8Array(memory.buffer, this.first, bytes);
  }

  /**
   * Converts the copy made into the last `input` (planes Y, U, V of a `picture`-sized 4:2:0 picture)
   * with `matrix` to `size`, no wider than the output `input` made room for: at the picture's own
   * size, at exactly half (the mean of each 2x2 block) or interpolated. Hands `put` each band of rows
   * from the top, with the row it starts at; a band's pixels are valid only until `put` returns.
   * Everything is checked before the first band is converted.
   */
  convert(planes: readonly Plane[], picture: Size, size: Size, matrix: YuvMatrix, put: (band: ImageData, row: number) => void): void {
    const rows = Math.min(size.h, bandRows(size.w));
    if (size.w < 1 || size.h < 1 || size.w * rows * 4 > this.outputBytes) throw new RangeError("no room for the output");
    if (Math.max(size.w, picture.w) > MAX_WIDTH) throw new RangeError("wider than the converter takes");
    const [y, u, v] = planes;
    const half = { w: Math.ceil(picture.w / 2), h: Math.ceil(picture.h / 2) };
    const inside = (p: Plane | undefined, w: number, h: number) => !!p && p.offset >= 0 && p.stride >= w && p.offset + p.stride * (h - 1) + w <= this.inputBytes;
    if (!inside(y, picture.w, picture.h) || !inside(u, half.w, half.h) || !inside(v, half.w, half.h)) throw new RangeError("a plane lies outside the copy");
    const at = this.first;
    const k = coefficients(matrix);
    for (let row = 0; row < size.h; row += rows) {
      const n = Math.min(rows, size.h - row);
      this.exports.convert(at + y.offset, y.stride, at + u.offset, u.stride, at + v.offset, v.stride, picture.w, picture.h, this.outputAt, size.w, size.h, row, n, ...k);
      put(new ImageData(new Uint8ClampedArray(this.exports.memory.buffer, this.outputAt, size.w * n * 4), size.w, n), row);
    }
  }
}
