// The page's 4:2:0-to-RGBA conversion, compiled to WebAssembly (scripts/build-yuv-wasm.sh writes
// convert_wasm.ts from it). Freestanding: no C library, memory is the module's own and the script
// side lays the planes and the output out in it.
//
// Colours are in 1024ths of a level: l = (Y - y_zero) * y_scale, r = l + rv * V, g = l - gu * U - gv * V,
// b = l + bu * U with U and V centred on 128, in 32-bit lanes.
#include <stdint.h>
#include <wasm_simd128.h>

typedef struct {
  int32_t y_scale, y_zero, rv, gu, gv, bu;
} Matrix;

enum { kShift = 10, kHalf = 1 << (kShift - 1) };

static inline uint8_t clamp(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v; }

static inline void put(uint8_t* o, int32_t y, int32_t u, int32_t v, const Matrix* m) {
  const int32_t l = (y - m->y_zero) * m->y_scale + kHalf;
  u -= 128;
  v -= 128;
  o[0] = clamp((l + m->rv * v) >> kShift);
  o[1] = clamp((l - m->gu * u - m->gv * v) >> kShift);
  o[2] = clamp((l + m->bu * u) >> kShift);
  o[3] = 255;
}

typedef struct {
  v128_t y_zero, y_scale, rv, gu, gv, bu, half;
} Lanes;

static Lanes lanes_of(const Matrix* m) {
  const Lanes k = {wasm_i32x4_splat(m->y_zero), wasm_i32x4_splat(m->y_scale), wasm_i32x4_splat(m->rv),
                   wasm_i32x4_splat(m->gu),     wasm_i32x4_splat(m->gv),      wasm_i32x4_splat(m->bu),
                   wasm_i32x4_splat(kHalf)};
  return k;
}

// Red, green and blue of four pixels, still 32-bit and unclipped.
static inline void channels(v128_t y, v128_t u, v128_t v, const Lanes* k, v128_t* r, v128_t* g, v128_t* b) {
  const v128_t l = wasm_i32x4_add(wasm_i32x4_mul(wasm_i32x4_sub(y, k->y_zero), k->y_scale), k->half);
  *r = wasm_i32x4_shr(wasm_i32x4_add(l, wasm_i32x4_mul(v, k->rv)), kShift);
  *g = wasm_i32x4_shr(wasm_i32x4_sub(wasm_i32x4_sub(l, wasm_i32x4_mul(u, k->gu)), wasm_i32x4_mul(v, k->gv)), kShift);
  *b = wasm_i32x4_shr(wasm_i32x4_add(l, wasm_i32x4_mul(u, k->bu)), kShift);
}

// Eight RGBA pixels at `o` from eight luma levels and their chroma (16-bit lanes, chroma centred on 0).
static inline void colour8(v128_t y, v128_t u, v128_t v, const Lanes* k, uint8_t* o) {
  v128_t r_lo, g_lo, b_lo, r_hi, g_hi, b_hi;
  channels(wasm_i32x4_extend_low_i16x8(y), wasm_i32x4_extend_low_i16x8(u), wasm_i32x4_extend_low_i16x8(v), k, &r_lo,
           &g_lo, &b_lo);
  channels(wasm_i32x4_extend_high_i16x8(y), wasm_i32x4_extend_high_i16x8(u), wasm_i32x4_extend_high_i16x8(v), k, &r_hi,
           &g_hi, &b_hi);
  const v128_t r16 = wasm_i16x8_narrow_i32x4(r_lo, r_hi), g16 = wasm_i16x8_narrow_i32x4(g_lo, g_hi);
  const v128_t b16 = wasm_i16x8_narrow_i32x4(b_lo, b_hi);
  const v128_t r8 = wasm_u8x16_narrow_i16x8(r16, r16), g8 = wasm_u8x16_narrow_i16x8(g16, g16);
  const v128_t b8 = wasm_u8x16_narrow_i16x8(b16, b16), opaque = wasm_i8x16_splat(-1);
  const v128_t rg = wasm_i8x16_shuffle(r8, g8, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const v128_t ba = wasm_i8x16_shuffle(b8, opaque, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  wasm_v128_store(o, wasm_i16x8_shuffle(rg, ba, 0, 8, 1, 9, 2, 10, 3, 11));
  wasm_v128_store(o + 16, wasm_i16x8_shuffle(rg, ba, 4, 12, 5, 13, 6, 14, 7, 15));
}

static inline v128_t centred(v128_t c) { return wasm_i16x8_sub(c, wasm_i16x8_splat(128)); }

// At the picture's own size: chroma samples each stand for two pixels across.
static void same_row(const uint8_t* row, const uint8_t* ur, const uint8_t* vr, uint8_t* o, int ow, const Matrix* m,
                     const Lanes* k) {
  int x = 0;
  for (; x + 8 <= ow; x += 8) {
    const v128_t twice = wasm_i8x16_make(0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0);
    const v128_t u = wasm_i8x16_swizzle(wasm_v128_load32_zero(ur + x / 2), twice);
    const v128_t v = wasm_i8x16_swizzle(wasm_v128_load32_zero(vr + x / 2), twice);
    colour8(wasm_u16x8_load8x8(row + x), centred(wasm_u16x8_extend_low_u8x16(u)), centred(wasm_u16x8_extend_low_u8x16(v)),
            k, o + 4 * x);
  }
  for (; x < ow; x++) put(o + 4 * x, row[x], ur[x >> 1], vr[x >> 1], m);
}

// Halved: each output pixel is the mean of a 2x2 block of luma and its chroma sample.
static void halve_row(const uint8_t* r0, const uint8_t* r1, const uint8_t* ur, const uint8_t* vr, uint8_t* o, int ow,
                      const Matrix* m, const Lanes* k) {
  int x = 0;
  for (; x + 8 <= ow; x += 8) {
    const v128_t sum = wasm_i16x8_add(wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_load(r0 + 2 * x)),
                                      wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_load(r1 + 2 * x)));
    const v128_t y = wasm_u16x8_shr(wasm_i16x8_add(sum, wasm_i16x8_splat(2)), 2);
    colour8(y, centred(wasm_u16x8_load8x8(ur + x)), centred(wasm_u16x8_load8x8(vr + x)), k, o + 4 * x);
  }
  for (; x < ow; x++)
    put(o + 4 * x, (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2, ur[x], vr[x], m);
}

// Widest output the interpolating path takes (its column tables are fixed).
enum { kMaxWidth = 8192 };
static uint16_t column_at[kMaxWidth];
static uint8_t column_weight[kMaxWidth];
static uint16_t column_chroma[kMaxWidth];
static uint16_t luma_row[kMaxWidth];
static uint16_t blended_row[kMaxWidth];
static uint8_t u_row[kMaxWidth], v_row[kMaxWidth];

// Where along a side of `from` samples the centre of each of `to` output pixels falls: the sample
// before it, the weight of the one after in 256ths, and the chroma sample under it.
static void place(int from, int to, int i, int* at, int* weight, int* chroma) {
  const int64_t centre = (((int64_t)(2 * i + 1) * from) << 15) / to;  // in 65536ths
  const int64_t c = centre - 32768 < 0 ? 0 : centre - 32768;
  *at = (int)(c >> 16);
  *weight = (int)((c >> 8) & 255);
  if (*at >= from - 1) {
    *at = from - 1;
    *weight = 0;
  }
  *chroma = (int)(centre >> 17);
}

// Two luma rows blended in 256ths of the second, in 256ths of a level, sixteen samples at a time.
static void blend_rows(const uint8_t* r0, const uint8_t* r1, int fy, int w) {
  const v128_t a = wasm_i16x8_splat((int16_t)(256 - fy)), b = wasm_i16x8_splat((int16_t)fy);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const v128_t p = wasm_v128_load(r0 + x), q = wasm_v128_load(r1 + x);
    wasm_v128_store(blended_row + x, wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(p), a),
                                                    wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(q), b)));
    wasm_v128_store(blended_row + x + 8, wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(p), a),
                                                        wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(q), b)));
  }
  for (; x < w; x++) blended_row[x] = (uint16_t)(r0[x] * (256 - fy) + r1[x] * fy);
}

// Any other size (both sides at most kMaxWidth): luma interpolated between the four samples around
// each output pixel's centre, chroma the sample under it; the rows blended first, then each output
// pixel taken from the blend, then converted eight pixels at a time.
static void scale_rows(const uint8_t* y, int ys, const uint8_t* u, int us, const uint8_t* v, int vs, int w, int h,
                       uint8_t* out, int ow, int oh, int first, int last, const Matrix* m, const Lanes* k) {
  for (int x = 0; x < ow; x++) {
    int at, weight, chroma;
    place(w, ow, x, &at, &weight, &chroma);
    column_at[x] = (uint16_t)at;
    column_weight[x] = (uint8_t)weight;
    column_chroma[x] = (uint16_t)chroma;
  }
  for (int oy = first; oy < last; oy++) {
    int y0, fy, cy;
    place(h, oh, oy, &y0, &fy, &cy);
    const uint8_t* r0 = y + y0 * ys;
    const uint8_t* r1 = y0 < h - 1 ? r0 + ys : r0;
    const uint8_t* ur = u + cy * us;
    const uint8_t* vr = v + cy * vs;
    blend_rows(r0, r1, fy, w);
    for (int x = 0; x < ow; x++) {
      const uint32_t x0 = column_at[x], x1 = x0 < (uint32_t)w - 1 ? x0 + 1 : x0, fx = column_weight[x];
      luma_row[x] = (uint16_t)((blended_row[x0] * (256 - fx) + blended_row[x1] * fx + 32768u) >> 16);
      u_row[x] = ur[column_chroma[x]];
      v_row[x] = vr[column_chroma[x]];
    }
    uint8_t* o = out + (oy - first) * ow * 4;
    int x = 0;
    for (; x + 8 <= ow; x += 8)
      colour8(wasm_v128_load(luma_row + x), centred(wasm_u16x8_load8x8(u_row + x)), centred(wasm_u16x8_load8x8(v_row + x)),
              k, o + 4 * x);
    for (; x < ow; x++) put(o + 4 * x, luma_row[x], u_row[x], v_row[x], m);
  }
}

// Writes rows `first` to `first + rows - 1` of the w x h picture (planes at the given offsets and
// strides) as ow x oh RGBA pixels at `out`, which holds the first of them: at its own size every
// pixel; at exactly half (even sides) each output pixel the mean of a 2x2 luma block with its chroma
// sample; at any other size (picture and output at most kMaxWidth across) interpolated, and nothing
// written beyond that. A picture is converted in bands of rows, so that the output needs room for one
// band only. The caller sees that the memory holds it all and that the rows lie within the output.
__attribute__((export_name("convert"))) void convert(const uint8_t* y, int ys, const uint8_t* u, int us,
                                                     const uint8_t* v, int vs, int w, int h, uint8_t* out, int ow,
                                                     int oh, int first, int rows, int y_scale, int y_zero, int rv,
                                                     int gu, int gv, int bu) {
  const Matrix m = {y_scale, y_zero, rv, gu, gv, bu};
  const Lanes k = lanes_of(&m);
  const int last = first + rows;
  if (ow == w && oh == h) {
    for (int oy = first; oy < last; oy++)
      same_row(y + oy * ys, u + (oy >> 1) * us, v + (oy >> 1) * vs, out + (oy - first) * ow * 4, ow, &m, &k);
  } else if (ow * 2 == w && oh * 2 == h) {
    for (int oy = first; oy < last; oy++)
      halve_row(y + 2 * oy * ys, y + (2 * oy + 1) * ys, u + oy * us, v + oy * vs, out + (oy - first) * ow * 4, ow,
                &m, &k);
  } else if (ow <= kMaxWidth && w <= kMaxWidth) {
    scale_rows(y, ys, u, us, v, vs, w, h, out, ow, oh, first, last, &m, &k);
  }
}
