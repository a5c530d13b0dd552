#include "client/audio/dfn/kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace dovrin::audio::dfn {

// The products, copies and activations below are built for machines with AVX-512, with AVX2 and FMA,
// and for any x86-64 (target_clones). Each is defined before the first function that calls it: clang
// refuses a call to such a function that comes before its definition.
namespace {

using Lanes16 = float __attribute__((vector_size(64)));
using Lanes8 = float __attribute__((vector_size(32)));

// Vectors go by reference: passing one by value would change the calling convention with the
// machine a clone is built for.
template <typename V>
[[gnu::always_inline]] inline void load(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

template <typename V>
[[gnu::always_inline]] inline void store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Columns [n0, n0 + C × lanes of V) of R output rows, accumulated in registers over all k taps: per
// tap, R weights (consecutive in `w`) times the tap's row. V may be a plain float for the last columns.
template <int R, int C, typename V>
[[gnu::always_inline]] inline void product_block(const float* __restrict w, const float* const* __restrict rows,
                                                 std::size_t k, const float* bias, float* __restrict y, std::size_t n,
                                                 std::size_t n0) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(float);
  V acc[R][C];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) acc[r][c] = V{} + (bias ? bias[r] : 0.0f);
  }
  for (std::size_t j = 0; j < k; ++j) {
    const float* __restrict row = rows[j] + n0;
    V in[C];
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) load(in[c], row + c * kLanes);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      const float wr = w[j * R + r];
#pragma GCC unroll 2
      for (int c = 0; c < C; ++c) acc[r][c] += wr * in[c];
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) store(y + r * n + n0 + c * kLanes, acc[r][c]);
  }
}

template <int R>
[[gnu::always_inline]] inline void product_rows(const float* w, const float* const* rows, std::size_t k,
                                                const float* bias, float* y, std::size_t n) {
  std::size_t n0 = 0;
  for (; n0 + 32 <= n; n0 += 32) product_block<R, 2, Lanes16>(w, rows, k, bias, y, n, n0);
  if (n0 + 16 <= n) {
    product_block<R, 1, Lanes16>(w, rows, k, bias, y, n, n0);
    n0 += 16;
  }
  if (n0 + 8 <= n) {
    product_block<R, 1, Lanes8>(w, rows, k, bias, y, n, n0);
    n0 += 8;
  }
  for (; n0 < n; ++n0) product_block<R, 1, float>(w, rows, k, bias, y, n, n0);
}

constexpr std::size_t kColumnBlock = 64;

// The first C × 16 columns of one block of a packed matrix (`width` wide), added to y[0..C × 16). A
// narrow block sums every fourth (C = 1) or every second (C = 2) input apart and adds the partial sums
// at the end, so that four sums are always under way instead of one chain of dependent additions.
template <int C>
[[gnu::always_inline]] inline void column_block(const float* __restrict block, const float* __restrict x, std::size_t k,
                                                float* __restrict y, std::size_t width) {
  constexpr int kSplit = C >= 3 ? 1 : 4 / C;
  Lanes16 acc[kSplit][C] = {};
#pragma GCC unroll 4
  for (int c = 0; c < C; ++c) load(acc[0][c], y + c * 16);
  std::size_t i = 0;
  for (; i + kSplit <= k; i += kSplit) {
#pragma GCC unroll 4
    for (int s = 0; s < kSplit; ++s) {
      const float xi = x[i + s];
      const float* __restrict row = block + (i + s) * width;
#pragma GCC unroll 4
      for (int c = 0; c < C; ++c) {
        Lanes16 v;
        load(v, row + c * 16);
        acc[s][c] += xi * v;
      }
    }
  }
  for (; i < k; ++i) {
    const float* __restrict row = block + i * width;
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
      Lanes16 v;
      load(v, row + c * 16);
      acc[0][c] += x[i] * v;
    }
  }
#pragma GCC unroll 4
  for (int s = 1; s < kSplit; ++s) {
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) acc[0][c] += acc[s][c];
  }
#pragma GCC unroll 4
  for (int c = 0; c < C; ++c) store(y + c * 16, acc[0][c]);
}

// The copies of ConvStep::run. A stride of two (a convolution that halves the width) gets a loop of
// its own, which the vector units do with shuffles rather than one element at a time.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void run_copies(
    const ConvStep::Copy* copies, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const ConvStep::Copy& c = copies[i];
    float* __restrict to = c.to;
    const float* __restrict from = c.from;
    if (c.stride == 1) {
      std::memcpy(to, from, static_cast<std::size_t>(c.count) * sizeof(float));
    } else if (c.stride == 2) {
      for (std::int32_t k = 0; k < c.count; ++k) to[k] = from[2 * k];
    } else {
      for (std::int32_t k = 0; k < c.count; ++k) to[k] = from[k * c.stride];
    }
  }
}

// y[i][0..n) = bias[i] (or 0) + sum over j < k of w[i][j] * rows[j][0..n), for i < m, with w laid out
// as ConvStep::plan packs it: runs of four rows (the last run shorter), each [k][rows of the run].
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void rows_product(
    const float* w, const float* const* rows, const float* bias, float* y, std::size_t m, std::size_t k,
    std::size_t n) {
  for (std::size_t i = 0; i < m; i += 4) {
    const float* wi = w + i * k;
    const float* bi = bias ? bias + i : nullptr;
    float* yi = y + i * n;
    switch (std::min<std::size_t>(4, m - i)) {
      case 4: product_rows<4>(wi, rows, k, bi, yi, n); break;
      case 3: product_rows<3>(wi, rows, k, bi, yi, n); break;
      case 2: product_rows<2>(wi, rows, k, bi, yi, n); break;
      default: product_rows<1>(wi, rows, k, bi, yi, n); break;
    }
  }
}

// e^x, x clamped to [-87, 88]: 2^n × e^r with |r| ≤ ln 2 / 2 and e^r from its Taylor series to the
// seventh power (the first term left out is below 6e-9 of the result). No branches and no library
// call, so that a loop of it runs in vectors.
[[gnu::always_inline]] inline float exp_clamped(float x) {
  constexpr float kLog2e = 1.44269504f, kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;
  constexpr float kRound = 12582912.0f;  // 1.5 × 2^23: adding and taking it away rounds to an integer
  x = x > -87.0f ? x : -87.0f;           // a NaN becomes -87 too, so the conversion below is always defined
  x = x < 88.0f ? x : 88.0f;
  const float n = (x * kLog2e + kRound) - kRound;
  const float r = (x - n * kLn2High) - n * kLn2Low;
  const float p =
      1.0f +
      r * (1.0f + r * (0.5f + r * (1.0f / 6 + r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720 + r / 5040))))));
  const std::int32_t bits = (static_cast<std::int32_t>(n) + 127) << 23;
  return p * std::bit_cast<float>(bits);
}

// y[k] = 1 / (1 + e^-x[k]); x and y may be the same.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void sigmoid_all(const float* x, float* y,
                                                                                               std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) y[k] = 1.0f / (1.0f + exp_clamped(-x[k]));
}

// y[k] = tanh x[k] as (1 - e^-2|x|) / (1 + e^-2|x|) with the sign of x: within about 1e-7 of the
// library's; x and y may be the same.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void tanh_all(const float* x, float* y,
                                                                                            std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float t = exp_clamped(-2.0f * std::abs(x[k]));
    y[k] = std::copysign((1.0f - t) / (1.0f + t), x[k]);
  }
}

}  // namespace

std::vector<float> pack_columns(const float* w, std::size_t k, std::size_t n, std::size_t row_stride,
                                std::size_t column_stride) {
  std::vector<float> packed(k * n);
  float* to = packed.data();
  for (std::size_t j0 = 0; j0 < n; j0 += kColumnBlock) {
    const std::size_t width = std::min(kColumnBlock, n - j0);
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = j0; j < j0 + width; ++j) *to++ = w[i * row_stride + j * column_stride];
    }
  }
  return packed;
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void columns_product(
    const float* __restrict packed, const float* __restrict x, std::size_t k, float* __restrict y, std::size_t n) {
  for (std::size_t j0 = 0; j0 < n; j0 += kColumnBlock) {
    const std::size_t width = std::min(kColumnBlock, n - j0);
    const float* block = packed + j0 * k;
    const std::size_t vectors = width / 16;
    switch (vectors) {
      case 4: column_block<4>(block, x, k, y + j0, width); break;
      case 3: column_block<3>(block, x, k, y + j0, width); break;
      case 2: column_block<2>(block, x, k, y + j0, width); break;
      case 1: column_block<1>(block, x, k, y + j0, width); break;
      default: break;
    }
    for (std::size_t j = vectors * 16; j < width; ++j) {
      float sum = y[j0 + j];
      for (std::size_t i = 0; i < k; ++i) sum += x[i] * block[i * width + j];
      y[j0 + j] = sum;
    }
  }
}

bool MoveMap::is_identity() const {
  for (std::size_t k = 0; k < index.size(); ++k) {
    if (which[k] != 0 || index[k] != static_cast<std::int32_t>(k)) return false;
  }
  return true;
}

void MoveStep::run() {
  const std::size_t n = map.index.size();
  for (std::size_t k = 0; k < n; ++k) {
    const int w = map.which[k];
    out[k] = w < 0 ? pad_value : src[w][map.index[k]];
  }
}

void HistoryPadStep::run() {
  for (std::size_t c = 0; c < channels; ++c) {
    float* o = out + c * (frames + 1) * width;
    float* h = history.data() + c * frames * width;
    std::memcpy(o, h, frames * width * sizeof(float));
    std::memcpy(o + frames * width, in + c * width, width * sizeof(float));
    std::memcpy(h, o + width, frames * width * sizeof(float));
  }
}

void HistoryPadStep::reset() { std::fill(history.begin(), history.end(), 0.0f); }

void ConvShape::fill_bias() const {
  const std::int64_t plane_out = h_out * w_out;
  for (std::int64_t oc = 0; oc < c_out; ++oc) std::fill(y + oc * plane_out, y + (oc + 1) * plane_out, b ? b[oc] : 0.0f);
}

void ConvStep::plan() {
  const std::int64_t plane_in = h_in * w_in, plane_out = h_out * w_out;
  const std::int64_t cig = c_in / groups, cog = c_out / groups, taps = cig * kh * kw;
  packed.assign(static_cast<std::size_t>(c_out * taps), 0.0f);
  for (std::int64_t g = 0; g < groups; ++g) {
    for (std::int64_t i = 0; i < cog; i += 4) {
      const std::int64_t oc = g * cog + i, run = std::min<std::int64_t>(4, cog - i);
      float* to = packed.data() + oc * taps;
      for (std::int64_t j = 0; j < taps; ++j) {
        for (std::int64_t r = 0; r < run; ++r) to[j * run + r] = w[(oc + r) * taps + j];
      }
    }
  }

  const bool pointwise = kh == 1 && kw == 1 && sh == 1 && sw == 1 && ph == 0 && pw == 0;
  // Where tap (ic, a, c) reads its row as it stands: every 1×1 tap, or a one-row output read whole
  // from one input row.
  auto direct = [&](std::int64_t ic, std::int64_t a, std::int64_t c) -> const float* {
    const std::int64_t ih = a * dh - ph, off = c * dw - pw;
    if (pointwise) return x + ic * plane_in;
    if (h_out != 1 || sw != 1 || ih < 0 || ih >= h_in || off < 0 || off + w_out > w_in) return nullptr;
    return x + ic * plane_in + ih * w_in + off;
  };
  std::size_t gathered = 0;
  for (std::int64_t ic = 0; ic < c_in; ++ic) {
    for (std::int64_t a = 0; a < kh; ++a) {
      for (std::int64_t c = 0; c < kw; ++c) gathered += direct(ic, a, c) ? 0 : 1;
    }
  }
  columns.assign(gathered * static_cast<std::size_t>(plane_out), 0.0f);
  rows.clear();
  copies.clear();
  float* next = columns.data();
  for (std::int64_t ic = 0; ic < c_in; ++ic) {
    for (std::int64_t a = 0; a < kh; ++a) {
      for (std::int64_t c = 0; c < kw; ++c) {
        if (const float* row = direct(ic, a, c)) {
          rows.push_back(row);
          continue;
        }
        rows.push_back(next);
        // Output columns ow with input column ow*sw + off inside [0, w_in).
        const std::int64_t off = c * dw - pw;
        const std::int64_t lo = off >= 0 ? 0 : (-off + sw - 1) / sw;
        const std::int64_t hi = std::min(w_out, w_in - 1 - off >= 0 ? (w_in - 1 - off) / sw + 1 : 0);
        for (std::int64_t oh = 0; oh < h_out && hi > lo; ++oh) {
          const std::int64_t ih = oh * sh - ph + a * dh;
          if (ih < 0 || ih >= h_in) continue;
          copies.push_back({next + oh * w_out + lo, x + ic * plane_in + ih * w_in + lo * sw + off,
                            static_cast<std::int32_t>(hi - lo), static_cast<std::int32_t>(sw)});
        }
        next += plane_out;
      }
    }
  }
}

void ConvStep::run() {
  run_copies(copies.data(), copies.size());
  const std::int64_t cog = c_out / groups, taps = c_in / groups * kh * kw, plane_out = h_out * w_out;
  for (std::int64_t g = 0; g < groups; ++g) {
    rows_product(packed.data() + g * cog * taps, rows.data() + g * taps, b ? b + g * cog : nullptr,
                 y + g * cog * plane_out, static_cast<std::size_t>(cog), static_cast<std::size_t>(taps),
                 static_cast<std::size_t>(plane_out));
  }
}

void ConvTransposeStep::run() {
  const std::int64_t plane_in = h_in * w_in, plane_out = h_out * w_out;
  const std::int64_t cig = c_in / groups, cog = c_out / groups;
  fill_bias();
  for (std::int64_t ic = 0; ic < c_in; ++ic) {
    const std::int64_t g = ic / cig;
    const float* xin = x + ic * plane_in;
    for (std::int64_t ocg = 0; ocg < cog; ++ocg) {
      const std::int64_t oc = g * cog + ocg;
      float* o = y + oc * plane_out;
      const float* wk = w + (ic * cog + ocg) * kh * kw;
      for (std::int64_t a = 0; a < kh; ++a) {
        for (std::int64_t c = 0; c < kw; ++c) {
          const float wv = wk[a * kw + c];
          for (std::int64_t ih = 0; ih < h_in; ++ih) {
            const std::int64_t oh = ih * sh - ph + a * dh;
            if (oh < 0 || oh >= h_out) continue;
            for (std::int64_t iw = 0; iw < w_in; ++iw) {
              const std::int64_t ow = iw * sw - pw + c * dw;
              if (ow < 0 || ow >= w_out) continue;
              o[oh * w_out + ow] += wv * xin[ih * w_in + iw];
            }
          }
        }
      }
    }
  }
}

void GroupedLinearStep::run() {
  const std::size_t weights_per_group = static_cast<std::size_t>(in * out);
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t g = 0; g < groups; ++g) {
      float* o = y + (r * groups + g) * out;
      std::fill(o, o + out, 0.0f);
      columns_product(packed.data() + g * weights_per_group, x + (r * groups + g) * in, static_cast<std::size_t>(in), o,
                      static_cast<std::size_t>(out));
    }
  }
}

void MatMulStep::run() {
  for (std::int64_t r = 0; r < rows; ++r) {
    float* o = y + r * n;
    if (n == 1) {
      float acc[4] = {0, 0, 0, 0};
      std::int64_t j = 0;
      for (; j + 4 <= k; j += 4) {
        for (int u = 0; u < 4; ++u) acc[u] += x[r * k + j + u] * w[j + u];
      }
      for (; j < k; ++j) acc[0] += x[r * k + j] * w[j];
      o[0] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
      continue;
    }
    std::fill(o, o + n, 0.0f);
    columns_product(packed.data(), x + r * k, static_cast<std::size_t>(k), o, static_cast<std::size_t>(n));
  }
}

void GruStep::run() {
  const std::size_t h3 = static_cast<std::size_t>(3 * hidden);
  std::copy(wb.begin(), wb.end(), gx.begin());
  std::copy(rb.begin(), rb.end(), gh.begin());
  columns_product(wt.data(), x, static_cast<std::size_t>(in), gx.data(), h3);
  columns_product(rt.data(), state.data(), static_cast<std::size_t>(hidden), gh.data(), h3);
  const std::size_t H = static_cast<std::size_t>(hidden);
  float* z = gx.data();
  float* r = z + H;
  float* n = r + H;
  for (std::size_t j = 0; j < 2 * H; ++j) z[j] += gh[j];
  sigmoid_all(z, z, 2 * H);
  for (std::size_t j = 0; j < H; ++j) n[j] += r[j] * gh[2 * H + j];
  tanh_all(n, n, H);
  for (std::size_t j = 0; j < H; ++j) y[j] = (1.0f - z[j]) * n[j] + z[j] * state[j];
  std::copy(y, y + H, state.begin());
}

void GruStep::reset() { state = initial; }

void BinaryStep::run() {
  if (ia.empty() && ib.empty()) {
    if (mul) {
      for (std::size_t k = 0; k < n; ++k) y[k] = a[k] * b[k];
    } else {
      for (std::size_t k = 0; k < n; ++k) y[k] = a[k] + b[k];
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const float va = ia.empty() ? a[k] : a[ia[k]];
    const float vb = ib.empty() ? b[k] : b[ib[k]];
    y[k] = mul ? va * vb : va + vb;
  }
}

void UnaryStep::run() {
  switch (fn) {
    case Fn::Relu:
      for (std::size_t k = 0; k < n; ++k) y[k] = x[k] > 0.0f ? x[k] : 0.0f;
      break;
    case Fn::Sigmoid: sigmoid_all(x, y, n); break;
    case Fn::Tanh: tanh_all(x, y, n); break;
  }
}

}  // namespace dovrin::audio::dfn
