#include "client/audio/dfn/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dovrin::audio::dfn {

// Nearly all of a run's arithmetic goes through here. Four rows at a time, so that y is read and written once
// per four rows rather than once per row (the loads and stores of y, not the multiplications, set the
// pace); machines with AVX-512 or AVX2 and FMA get builds of it for those.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void axpy_rows(
    const float* __restrict a, std::size_t rows, const float* __restrict x, std::size_t stride, float* __restrict y,
    std::size_t n) {
  std::size_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const float a0 = a[r], a1 = a[r + 1], a2 = a[r + 2], a3 = a[r + 3];
    const float* __restrict x0 = x + r * stride;
    const float* __restrict x1 = x0 + stride;
    const float* __restrict x2 = x1 + stride;
    const float* __restrict x3 = x2 + stride;
    for (std::size_t k = 0; k < n; ++k) y[k] += (a0 * x0[k] + a1 * x1[k]) + (a2 * x2[k] + a3 * x3[k]);
  }
  for (; r < rows; ++r) {
    const float ar = a[r];
    const float* __restrict xr = x + r * stride;
    for (std::size_t k = 0; k < n; ++k) y[k] += ar * xr[k];
  }
}

// The helpers below call axpy_rows, so they follow its definition: a function built for several
// machines must not be used before the definition that says so.
namespace {

// y[0..n) += a * x[0..n).
void axpy(float a, const float* x, float* y, std::size_t n) { axpy_rows(&a, 1, x, 0, y, n); }

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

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

void ConvStep::run() {
  const std::int64_t plane_in = h_in * w_in, plane_out = h_out * w_out;
  const std::int64_t cig = c_in / groups, cog = c_out / groups;
  fill_bias();
  const bool pointwise = kh == 1 && kw == 1 && sh == 1 && sw == 1 && ph == 0 && pw == 0;
  for (std::int64_t oc = 0; oc < c_out; ++oc) {
    const std::int64_t g = oc / cog;
    float* o = y + oc * plane_out;
    if (pointwise) {  // a 1×1 kernel keeps the plane: the output plane is the input planes weighted
      axpy_rows(w + oc * cig, static_cast<std::size_t>(cig), x + g * cig * plane_in, static_cast<std::size_t>(plane_in),
                o, static_cast<std::size_t>(plane_out));
      continue;
    }
    for (std::int64_t icg = 0; icg < cig; ++icg) {
      const std::int64_t ic = g * cig + icg;
      const float* xin = x + ic * plane_in;
      const float* wk = w + (oc * cig + icg) * kh * kw;
      for (std::int64_t a = 0; a < kh; ++a) {
        for (std::int64_t c = 0; c < kw; ++c) {
          const float wv = wk[a * kw + c];
          for (std::int64_t oh = 0; oh < h_out; ++oh) {
            const std::int64_t ih = oh * sh - ph + a * dh;
            if (ih < 0 || ih >= h_in) continue;
            const float* row = xin + ih * w_in;
            float* orow = o + oh * w_out;
            // ow range with iw = ow*sw - pw + c*dw inside [0, w_in)
            const std::int64_t off = c * dw - pw;
            std::int64_t lo = off >= 0 ? 0 : (-off + sw - 1) / sw;
            std::int64_t hi = (w_in - 1 - off) >= 0 ? (w_in - 1 - off) / sw + 1 : 0;
            hi = std::min(hi, w_out);
            if (sw == 1) {
              if (hi > lo) axpy(wv, row + lo + off, orow + lo, static_cast<std::size_t>(hi - lo));
            } else {
              for (std::int64_t ow = lo; ow < hi; ++ow) orow[ow] += wv * row[ow * sw + off];
            }
          }
        }
      }
    }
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
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t g = 0; g < groups; ++g) {
      float* o = y + (r * groups + g) * out;
      const float* xi = x + (r * groups + g) * in;
      std::fill(o, o + out, 0.0f);
      axpy_rows(xi, static_cast<std::size_t>(in), w + g * in * out, static_cast<std::size_t>(out), o,
                static_cast<std::size_t>(out));
    }
  }
}

void MatMulStep::run() {
  for (std::int64_t r = 0; r < rows; ++r) {
    float* o = y + r * n;
    std::fill(o, o + n, 0.0f);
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
    axpy_rows(x + r * k, static_cast<std::size_t>(k), w, static_cast<std::size_t>(n), o, static_cast<std::size_t>(n));
  }
}

void GruStep::run() {
  const std::size_t h3 = static_cast<std::size_t>(3 * hidden);
  std::copy(wb.begin(), wb.end(), gx.begin());
  std::copy(rb.begin(), rb.end(), gh.begin());
  axpy_rows(x, static_cast<std::size_t>(in), wt.data(), h3, gx.data(), h3);
  axpy_rows(state.data(), static_cast<std::size_t>(hidden), rt.data(), h3, gh.data(), h3);
  const std::int64_t H = hidden;
  for (std::int64_t j = 0; j < H; ++j) {
    const float z = sigmoid(gx[j] + gh[j]);
    const float r = sigmoid(gx[H + j] + gh[H + j]);
    const float n = std::tanh(gx[2 * H + j] + r * gh[2 * H + j]);
    y[j] = (1.0f - z) * n + z * state[j];
  }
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
    case Fn::Sigmoid:
      for (std::size_t k = 0; k < n; ++k) y[k] = sigmoid(x[k]);
      break;
    case Fn::Tanh:
      for (std::size_t k = 0; k < n; ++k) y[k] = std::tanh(x[k]);
      break;
  }
}

}  // namespace dovrin::audio::dfn
