#include "client/audio/dfn/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/audio/dfn/onnx.h"

namespace dovrin::audio::dfn {

namespace {

using Shape = std::vector<std::int64_t>;
using Error = std::string;

std::size_t count_of(const Shape& s) {
  std::size_t n = 1;
  for (std::int64_t d : s) n *= static_cast<std::size_t>(d);
  return n;
}

Shape strides_of(const Shape& s) {
  Shape st(s.size(), 1);
  for (std::size_t k = s.size(); k-- > 1;) st[k - 1] = st[k] * s[k];
  return st;
}

// y[0..n) += a * x[0..n). Nearly all of a run's arithmetic goes through here; machines with AVX2 and
// FMA get a build of it for those.
__attribute__((target_clones("arch=x86-64-v3", "default")))
void axpy(float a, const float* __restrict x, float* __restrict y, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) y[k] += a * x[k];
}

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// A value of the graph. Constants keep their data (float or integer); dynamic values live in a float
// buffer that is either their own or, for pure reshapes, the buffer of the value they alias.
struct Slot {
  Shape shape;
  bool is_const = false;
  bool is_float = true;
  std::vector<float> f;             // constant floats, or the own buffer of a dynamic value
  std::vector<std::int64_t> i;      // constant integers
  float* data = nullptr;            // dynamic (and constant float) data

  std::size_t count() const { return count_of(shape); }
};

// One executable step of a run.
struct Step {
  virtual ~Step() = default;
  virtual void run() = 0;
  virtual void reset() {}
};

// Where each output element of a data-movement operation comes from: input `which[k]` at `index[k]`,
// or the pad value when `which[k]` is -1.
struct MoveMap {
  Shape out_shape;
  std::vector<std::int8_t> which;
  std::vector<std::int32_t> index;

  bool is_identity() const {
    for (std::size_t k = 0; k < index.size(); ++k) {
      if (which[k] != 0 || index[k] != static_cast<std::int32_t>(k)) return false;
    }
    return true;
  }
};

// Integer values of a constant input (shapes, axes, pads, indices).
std::expected<std::vector<std::int64_t>, Error> const_ints(const Slot* s, std::string_view what) {
  if (!s) return std::unexpected(fmt::format("missing {}", what));
  if (!s->is_const) return std::unexpected(fmt::format("{} is not constant", what));
  if (s->is_float) {
    std::vector<std::int64_t> out;
    for (float v : s->f) out.push_back(static_cast<std::int64_t>(v));
    return out;
  }
  return s->i;
}

std::int64_t norm_axis(std::int64_t axis, std::size_t rank) {
  return axis < 0 ? axis + static_cast<std::int64_t>(rank) : axis;
}

MoveMap identity_map(const Shape& in, Shape out) {
  MoveMap m;
  m.out_shape = std::move(out);
  const std::size_t n = count_of(in);
  m.which.assign(n, 0);
  m.index.resize(n);
  std::iota(m.index.begin(), m.index.end(), 0);
  return m;
}

// Fills the map by visiting every output position; `src` gives (input, flat index) or input -1.
template <typename Fn>
MoveMap visit_map(Shape out_shape, Fn&& src) {
  MoveMap m;
  m.out_shape = std::move(out_shape);
  const std::size_t n = count_of(m.out_shape);
  m.which.resize(n);
  m.index.resize(n);
  Shape idx(m.out_shape.size(), 0);
  for (std::size_t k = 0; k < n; ++k) {
    auto [w, at] = src(idx);
    m.which[k] = static_cast<std::int8_t>(w);
    m.index[k] = static_cast<std::int32_t>(at);
    for (std::size_t d = idx.size(); d-- > 0;) {
      if (++idx[d] < m.out_shape[d]) break;
      idx[d] = 0;
    }
  }
  return m;
}

std::int64_t flat(const Shape& idx, const Shape& strides) {
  std::int64_t at = 0;
  for (std::size_t d = 0; d < idx.size(); ++d) at += idx[d] * strides[d];
  return at;
}

// The map of a data-movement node, from the shapes of its inputs and its constant parameters.
std::expected<MoveMap, Error> plan_move(const OnnxNode& node, const std::vector<const Slot*>& in) {
  const std::string& op = node.op_type;
  if (in.empty() || !in[0]) return std::unexpected("missing data input");
  const Shape& s0 = in[0]->shape;
  if (op == "Reshape") {
    auto target = const_ints(in.size() > 1 ? in[1] : nullptr, "shape");
    if (!target) return std::unexpected(target.error());
    Shape out = *target;
    std::int64_t known = 1;
    int infer = -1;
    for (std::size_t d = 0; d < out.size(); ++d) {
      if (out[d] == 0 && d < s0.size()) out[d] = s0[d];
      if (out[d] == -1) {
        infer = static_cast<int>(d);
      } else {
        known *= out[d];
      }
    }
    if (infer >= 0) out[infer] = known ? static_cast<std::int64_t>(count_of(s0)) / known : 0;
    if (count_of(out) != count_of(s0)) return std::unexpected(fmt::format("cannot reshape {} to {}", s0, out));
    return identity_map(s0, out);
  }
  if (op == "Squeeze") {
    auto axes = node.attr_ints("axes");
    Shape out;
    for (std::size_t d = 0; d < s0.size(); ++d) {
      bool drop = axes.empty() ? s0[d] == 1 : false;
      for (auto a : axes) drop = drop || norm_axis(a, s0.size()) == static_cast<std::int64_t>(d);
      if (!drop) out.push_back(s0[d]);
    }
    return identity_map(s0, out);
  }
  if (op == "Unsqueeze") {
    auto axes = node.attr_ints("axes");
    const std::size_t rank = s0.size() + axes.size();
    Shape out(rank, -1);
    for (auto a : axes) out[norm_axis(a, rank)] = 1;
    std::size_t from = 0;
    for (auto& d : out) {
      if (d == -1) d = s0[from++];
    }
    return identity_map(s0, out);
  }
  if (op == "Cast" || op == "Identity") return identity_map(s0, s0);
  if (op == "Transpose") {
    auto perm = node.attr_ints("perm");
    if (perm.empty()) {
      for (std::size_t d = s0.size(); d-- > 0;) perm.push_back(static_cast<std::int64_t>(d));
    }
    Shape out;
    for (auto p : perm) out.push_back(s0[p]);
    const Shape st = strides_of(s0);
    return visit_map(out, [&](const Shape& idx) {
      std::int64_t at = 0;
      for (std::size_t d = 0; d < idx.size(); ++d) at += idx[d] * st[perm[d]];
      return std::pair<int, std::int64_t>{0, at};
    });
  }
  if (op == "Slice") {
    auto starts = const_ints(in.size() > 1 ? in[1] : nullptr, "starts");
    auto ends = const_ints(in.size() > 2 ? in[2] : nullptr, "ends");
    if (!starts || !ends) return std::unexpected(!starts ? starts.error() : ends.error());
    std::vector<std::int64_t> axes, steps;
    if (in.size() > 3 && in[3]) {
      auto a = const_ints(in[3], "axes");
      if (!a) return std::unexpected(a.error());
      axes = *a;
    } else {
      for (std::size_t d = 0; d < starts->size(); ++d) axes.push_back(static_cast<std::int64_t>(d));
    }
    if (in.size() > 4 && in[4]) {
      auto s = const_ints(in[4], "steps");
      if (!s) return std::unexpected(s.error());
      steps = *s;
    } else {
      steps.assign(starts->size(), 1);
    }
    Shape first(s0.size(), 0), step(s0.size(), 1), out = s0;
    for (std::size_t k = 0; k < axes.size(); ++k) {
      const std::int64_t ax = norm_axis(axes[k], s0.size());
      const std::int64_t dim = s0[ax];
      std::int64_t b = (*starts)[k], e = (*ends)[k], st = steps[k];
      if (st == 0) return std::unexpected("slice step 0");
      if (b < 0) b += dim;
      if (e < 0) e += dim;
      if (st > 0) {
        b = std::clamp<std::int64_t>(b, 0, dim);
        e = std::clamp<std::int64_t>(e, 0, dim);
      } else {
        b = std::clamp<std::int64_t>(b, 0, dim - 1);
        e = std::clamp<std::int64_t>(e, -1, dim - 1);
      }
      const std::int64_t n = st > 0 ? (e - b + st - 1) / st : (b - e + (-st) - 1) / (-st);
      first[ax] = b;
      step[ax] = st;
      out[ax] = std::max<std::int64_t>(n, 0);
    }
    const Shape stride = strides_of(s0);
    return visit_map(out, [&](const Shape& idx) {
      std::int64_t at = 0;
      for (std::size_t d = 0; d < idx.size(); ++d) at += (first[d] + idx[d] * step[d]) * stride[d];
      return std::pair<int, std::int64_t>{0, at};
    });
  }
  if (op == "Gather") {
    auto indices = const_ints(in.size() > 1 ? in[1] : nullptr, "indices");
    if (!indices) return std::unexpected(indices.error());
    const Shape ishape = in[1]->shape;
    const std::int64_t ax = norm_axis(node.attr_i("axis", 0), s0.size());
    Shape out(s0.begin(), s0.begin() + ax);
    out.insert(out.end(), ishape.begin(), ishape.end());
    out.insert(out.end(), s0.begin() + ax + 1, s0.end());
    const Shape stride = strides_of(s0);
    const Shape istride = strides_of(ishape);
    return visit_map(out, [&](const Shape& idx) {
      std::int64_t at = 0;
      for (std::int64_t d = 0; d < ax; ++d) at += idx[d] * stride[d];
      std::int64_t which = 0;
      for (std::size_t d = 0; d < ishape.size(); ++d) which += idx[ax + d] * istride[d];
      std::int64_t pick = (*indices)[which];
      if (pick < 0) pick += s0[ax];
      at += pick * stride[ax];
      for (std::size_t d = ax + 1; d < s0.size(); ++d) at += idx[d + ishape.size() - 1] * stride[d];
      return std::pair<int, std::int64_t>{0, at};
    });
  }
  if (op == "Concat") {
    const std::int64_t ax = norm_axis(node.attr_i("axis", 0), s0.size());
    Shape out = s0;
    out[ax] = 0;
    std::vector<std::int64_t> offset;
    for (const Slot* s : in) {
      if (!s || s->shape.size() != s0.size()) return std::unexpected("concat of different ranks");
      offset.push_back(out[ax]);
      out[ax] += s->shape[ax];
    }
    std::vector<Shape> strides;
    for (const Slot* s : in) strides.push_back(strides_of(s->shape));
    return visit_map(out, [&](const Shape& idx) {
      std::size_t w = 0;
      while (w + 1 < in.size() && idx[ax] >= offset[w + 1]) ++w;
      Shape local = idx;
      local[ax] -= offset[w];
      return std::pair<int, std::int64_t>{static_cast<int>(w), flat(local, strides[w])};
    });
  }
  if (op == "Pad") {
    if (node.attr("mode") && node.attr("mode")->s != "constant") return std::unexpected("only constant padding");
    auto pads = const_ints(in.size() > 1 ? in[1] : nullptr, "pads");
    if (!pads) return std::unexpected(pads.error());
    if (pads->size() != 2 * s0.size()) return std::unexpected("pads of the wrong length");
    Shape out = s0;
    for (std::size_t d = 0; d < s0.size(); ++d) out[d] += (*pads)[d] + (*pads)[d + s0.size()];
    const Shape stride = strides_of(s0);
    return visit_map(out, [&](const Shape& idx) {
      std::int64_t at = 0;
      for (std::size_t d = 0; d < idx.size(); ++d) {
        const std::int64_t from = idx[d] - (*pads)[d];
        if (from < 0 || from >= s0[d]) return std::pair<int, std::int64_t>{-1, 0};
        at += from * stride[d];
      }
      return std::pair<int, std::int64_t>{0, at};
    });
  }
  return std::unexpected(fmt::format("no data-movement plan for {}", op));
}

bool is_move_op(const std::string& op) {
  return op == "Reshape" || op == "Squeeze" || op == "Unsqueeze" || op == "Cast" || op == "Identity" ||
         op == "Transpose" || op == "Slice" || op == "Gather" || op == "Concat" || op == "Pad";
}

// The shape numpy-style broadcasting gives two shapes.
std::expected<Shape, Error> broadcast(const Shape& a, const Shape& b) {
  const std::size_t rank = std::max(a.size(), b.size());
  Shape out(rank, 1);
  for (std::size_t d = 0; d < rank; ++d) {
    const std::int64_t da = d + a.size() >= rank ? a[d + a.size() - rank] : 1;
    const std::int64_t db = d + b.size() >= rank ? b[d + b.size() - rank] : 1;
    if (da != db && da != 1 && db != 1) return std::unexpected(fmt::format("cannot broadcast {} with {}", a, b));
    out[d] = std::max(da, db);
  }
  return out;
}

// For each element of `out`, the flat index into an operand of shape `s` broadcast to it.
std::vector<std::int32_t> broadcast_index(const Shape& s, const Shape& out) {
  const std::size_t rank = out.size();
  Shape padded(rank, 1);
  std::copy(s.begin(), s.end(), padded.begin() + (rank - s.size()));
  const Shape st = strides_of(padded);
  std::vector<std::int32_t> idx(count_of(out));
  Shape at(rank, 0);
  for (std::size_t k = 0; k < idx.size(); ++k) {
    std::int64_t f = 0;
    for (std::size_t d = 0; d < rank; ++d) f += (padded[d] == 1 ? 0 : at[d]) * st[d];
    idx[k] = static_cast<std::int32_t>(f);
    for (std::size_t d = rank; d-- > 0;) {
      if (++at[d] < out[d]) break;
      at[d] = 0;
    }
  }
  return idx;
}

// ---------------------------------------------------------------------------------------------------
// Steps

struct MoveStep final : Step {
  std::vector<const float*> src;
  float* out = nullptr;
  float pad_value = 0.0f;
  MoveMap map;
  void run() override {
    const std::size_t n = map.index.size();
    for (std::size_t k = 0; k < n; ++k) {
      const int w = map.which[k];
      out[k] = w < 0 ? pad_value : src[w][map.index[k]];
    }
  }
};

// A zero pad of `frames` in front of the time axis (axis 2 of [1, C, T, F]) replaced by the previous
// frames of the input.
struct HistoryPadStep final : Step {
  const float* in = nullptr;
  float* out = nullptr;
  std::size_t channels = 0, frames = 0, width = 0;  // width: elements of one frame of one channel
  std::vector<float> history;                        // [channels][frames][width]
  void run() override {
    for (std::size_t c = 0; c < channels; ++c) {
      float* o = out + c * (frames + 1) * width;
      float* h = history.data() + c * frames * width;
      std::memcpy(o, h, frames * width * sizeof(float));
      std::memcpy(o + frames * width, in + c * width, width * sizeof(float));
      std::memcpy(h, o + width, frames * width * sizeof(float));
    }
  }
  void reset() override { std::fill(history.begin(), history.end(), 0.0f); }
};

// The operands and geometry of a 2-D convolution of one batch ([C, H, W] planes).
struct ConvShape {
  const float* x = nullptr;
  const float* w = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
  std::int64_t c_in = 0, h_in = 0, w_in = 0, c_out = 0, h_out = 0, w_out = 0, groups = 1;
  std::int64_t kh = 1, kw = 1, sh = 1, sw = 1, ph = 0, pw = 0, dh = 1, dw = 1;

  // Every output plane starts at its bias (or zero).
  void fill_bias() const {
    const std::int64_t plane_out = h_out * w_out;
    for (std::int64_t oc = 0; oc < c_out; ++oc) std::fill(y + oc * plane_out, y + (oc + 1) * plane_out, b ? b[oc] : 0.0f);
  }
};

struct ConvStep final : Step, ConvShape {
  void run() override {
    const std::int64_t plane_in = h_in * w_in, plane_out = h_out * w_out;
    const std::int64_t cig = c_in / groups, cog = c_out / groups;
    fill_bias();
    const bool pointwise = kh == 1 && kw == 1 && sh == 1 && sw == 1 && ph == 0 && pw == 0;
    for (std::int64_t oc = 0; oc < c_out; ++oc) {
      const std::int64_t g = oc / cog;
      float* o = y + oc * plane_out;
      for (std::int64_t icg = 0; icg < cig; ++icg) {
        const std::int64_t ic = g * cig + icg;
        const float* xin = x + ic * plane_in;
        const float* wk = w + (oc * cig + icg) * kh * kw;
        if (pointwise) {
          axpy(wk[0], xin, o, static_cast<std::size_t>(plane_out));
          continue;
        }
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
};

struct ConvTransposeStep final : Step, ConvShape {
  void run() override {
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
};

// out[bt][g][h] = sum_i x[bt][g][i] * w[g][i][h]
struct GroupedLinearStep final : Step {
  const float* x = nullptr;
  const float* w = nullptr;
  float* y = nullptr;
  std::int64_t rows = 1, groups = 0, in = 0, out = 0;
  void run() override {
    for (std::int64_t r = 0; r < rows; ++r) {
      for (std::int64_t g = 0; g < groups; ++g) {
        float* o = y + (r * groups + g) * out;
        const float* xi = x + (r * groups + g) * in;
        std::fill(o, o + out, 0.0f);
        for (std::int64_t i = 0; i < in; ++i) axpy(xi[i], w + (g * in + i) * out, o, static_cast<std::size_t>(out));
      }
    }
  }
};

// out[r][n] = sum_k x[r][k] * w[k][n]
struct MatMulStep final : Step {
  const float* x = nullptr;
  const float* w = nullptr;
  float* y = nullptr;
  std::int64_t rows = 1, k = 0, n = 0;
  void run() override {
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
      for (std::int64_t j = 0; j < k; ++j) axpy(x[r * k + j], w + j * n, o, static_cast<std::size_t>(n));
    }
  }
};

// One forward GRU step (gate order z, r, h) carrying its hidden state between runs.
struct GruStep final : Step {
  const float* x = nullptr;
  float* y = nullptr;
  std::int64_t in = 0, hidden = 0;
  bool linear_before_reset = false;
  std::vector<float> wt;      // [in][3H]
  std::vector<float> rt;      // [H][3H]
  std::vector<float> wb, rb;  // [3H] each
  std::vector<float> initial, state, gx, gh;
  void run() override {
    const std::size_t h3 = static_cast<std::size_t>(3 * hidden);
    std::copy(wb.begin(), wb.end(), gx.begin());
    std::copy(rb.begin(), rb.end(), gh.begin());
    for (std::int64_t i = 0; i < in; ++i) axpy(x[i], wt.data() + i * h3, gx.data(), h3);
    for (std::int64_t j = 0; j < hidden; ++j) axpy(state[j], rt.data() + j * h3, gh.data(), h3);
    const std::int64_t H = hidden;
    for (std::int64_t j = 0; j < H; ++j) {
      const float z = sigmoid(gx[j] + gh[j]);
      const float r = sigmoid(gx[H + j] + gh[H + j]);
      float n;
      if (linear_before_reset) {
        n = std::tanh(gx[2 * H + j] + r * gh[2 * H + j]);
      } else {
        n = 0.0f;  // not used by the supported graphs; refused at load
      }
      y[j] = (1.0f - z) * n + z * state[j];
    }
    std::copy(y, y + H, state.begin());
  }
  void reset() override { state = initial; }
};

struct BinaryStep final : Step {
  const float* a = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
  std::size_t n = 0;
  bool mul = false;
  std::vector<std::int32_t> ia, ib;  // empty: same index as the output
  void run() override {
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
};

struct UnaryStep final : Step {
  enum class Fn { Relu, Sigmoid, Tanh };
  const float* x = nullptr;
  float* y = nullptr;
  std::size_t n = 0;
  Fn fn = Fn::Relu;
  void run() override {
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
};

}  // namespace

struct StreamGraph::Impl {
  std::vector<std::unique_ptr<Slot>> slots;
  std::unordered_map<std::string, Slot*> by_name;
  std::vector<std::unique_ptr<Step>> steps;
  std::vector<std::string> inputs, outputs;

  Slot* find(const std::string& name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  }

  Slot* add(const std::string& name, std::unique_ptr<Slot> slot) {
    Slot* raw = slot.get();
    slots.push_back(std::move(slot));
    by_name[name] = raw;
    return raw;
  }

  // A dynamic float value with its own buffer.
  Slot* add_dynamic(const std::string& name, Shape shape) {
    auto s = std::make_unique<Slot>();
    s->shape = std::move(shape);
    s->f.assign(count_of(s->shape), 0.0f);
    s->data = s->f.data();
    return add(name, std::move(s));
  }

  Slot* add_const(const std::string& name, Shape shape, bool is_float, std::vector<float> f,
                  std::vector<std::int64_t> i) {
    auto s = std::make_unique<Slot>();
    s->shape = std::move(shape);
    s->is_const = true;
    s->is_float = is_float;
    s->f = std::move(f);
    s->i = std::move(i);
    if (is_float) s->data = s->f.data();
    return add(name, std::move(s));
  }

  std::expected<void, Error> prepare(const OnnxNode& node);
  std::expected<void, Error> prepare_const(const OnnxNode& node, const std::vector<const Slot*>& in);
  std::expected<void, Error> prepare_dynamic(const OnnxNode& node, const std::vector<Slot*>& in);
};

std::expected<void, Error> StreamGraph::Impl::prepare_const(const OnnxNode& node,
                                                            const std::vector<const Slot*>& in) {
  const std::string& op = node.op_type;
  const std::string& out = node.outputs.at(0);
  if (op == "Constant") {
    const OnnxAttribute* v = node.attr("value");
    if (!v || v->t.empty()) return std::unexpected("constant without a tensor value");
    const OnnxTensor& t = v->t[0];
    add_const(out, t.dims, t.is_float, t.floats, t.ints);
    return {};
  }
  if (op == "Shape") {
    const Shape& s = in.at(0)->shape;
    add_const(out, {static_cast<std::int64_t>(s.size())}, false, {}, s);
    return {};
  }
  if (op == "ConstantOfShape") {
    auto shape = const_ints(in.at(0), "shape");
    if (!shape) return std::unexpected(shape.error());
    const OnnxAttribute* v = node.attr("value");
    const bool is_float = !v || v->t.empty() || v->t[0].is_float;
    const std::size_t n = count_of(*shape);
    if (is_float) {
      const float fill = (v && !v->t.empty() && !v->t[0].floats.empty()) ? v->t[0].floats[0] : 0.0f;
      add_const(out, *shape, true, std::vector<float>(n, fill), {});
    } else {
      const std::int64_t fill = v->t[0].ints.empty() ? 0 : v->t[0].ints[0];
      add_const(out, *shape, false, {}, std::vector<std::int64_t>(n, fill));
    }
    return {};
  }
  if (is_move_op(op)) {
    auto map = plan_move(node, in);
    if (!map) return std::unexpected(map.error());
    bool to_float = in[0]->is_float;
    if (op == "Cast") {
      const std::int64_t to = node.attr_i("to", 1);
      to_float = to == 1;
    }
    const std::size_t n = map->index.size();
    std::vector<float> f;
    std::vector<std::int64_t> i;
    auto value = [&](std::size_t k) -> double {
      const int w = map->which[k];
      if (w < 0) {
        const Slot* pv = (op == "Pad" && in.size() > 2) ? in[2] : nullptr;
        if (!pv) return 0.0;
        return pv->is_float ? pv->f.at(0) : static_cast<double>(pv->i.at(0));
      }
      const Slot* s = in[w];
      return s->is_float ? s->f[map->index[k]] : static_cast<double>(s->i[map->index[k]]);
    };
    for (std::size_t k = 0; k < n; ++k) {
      if (to_float) {
        f.push_back(static_cast<float>(value(k)));
      } else {
        const int w = map->which[k];
        if (w >= 0 && !in[w]->is_float) {
          i.push_back(in[w]->i[map->index[k]]);
        } else {
          i.push_back(static_cast<std::int64_t>(value(k)));
        }
      }
    }
    add_const(out, map->out_shape, to_float, std::move(f), std::move(i));
    return {};
  }
  if (op == "Add" || op == "Mul" || op == "Sub" || op == "Div") {
    auto shape = broadcast(in.at(0)->shape, in.at(1)->shape);
    if (!shape) return std::unexpected(shape.error());
    const auto ia = broadcast_index(in[0]->shape, *shape);
    const auto ib = broadcast_index(in[1]->shape, *shape);
    const bool is_float = in[0]->is_float || in[1]->is_float;
    std::vector<float> f;
    std::vector<std::int64_t> i;
    for (std::size_t k = 0; k < ia.size(); ++k) {
      const double a = in[0]->is_float ? in[0]->f[ia[k]] : static_cast<double>(in[0]->i[ia[k]]);
      const double b = in[1]->is_float ? in[1]->f[ib[k]] : static_cast<double>(in[1]->i[ib[k]]);
      double r = op == "Add" ? a + b : op == "Mul" ? a * b : op == "Sub" ? a - b : a / b;
      if (is_float) {
        f.push_back(static_cast<float>(r));
      } else {
        if (op == "Div") r = std::trunc(r);
        i.push_back(static_cast<std::int64_t>(r));
      }
    }
    add_const(out, *shape, is_float, std::move(f), std::move(i));
    return {};
  }
  return std::unexpected(fmt::format("operator {} on constants is not supported", op));
}

std::expected<void, Error> StreamGraph::Impl::prepare_dynamic(const OnnxNode& node, const std::vector<Slot*>& in) {
  const std::string& op = node.op_type;
  auto need = [&](std::size_t k) -> std::expected<Slot*, Error> {
    if (k >= in.size() || !in[k]) return std::unexpected(fmt::format("input {} missing", k));
    if (!in[k]->is_float) return std::unexpected(fmt::format("input {} is not float", k));
    return in[k];
  };
  auto need_const = [&](std::size_t k) -> std::expected<Slot*, Error> {
    auto s = need(k);
    if (s && !(*s)->is_const) return std::unexpected(fmt::format("input {} (weights) is not constant", k));
    return s;
  };
  auto x = need(0);
  if (!x) return std::unexpected(x.error());
  const std::string& out = node.outputs.at(0);

  if (op == "Pad") {
    auto pads = const_ints(in.size() > 1 ? in[1] : nullptr, "pads");
    if (!pads) return std::unexpected(pads.error());
    const Shape& s = (*x)->shape;
    const bool zero_value = in.size() < 3 || !in[2] || (in[2]->is_float ? in[2]->f.at(0) == 0.0f : in[2]->i.at(0) == 0);
    bool time_only = s.size() == 4 && (*pads)[2] > 0 && zero_value;
    for (std::size_t k = 0; k < pads->size() && time_only; ++k) time_only = k == 2 || (*pads)[k] == 0;
    if (time_only && s[2] == 1) {
      auto step = std::make_unique<HistoryPadStep>();
      step->channels = static_cast<std::size_t>(s[0] * s[1]);
      step->frames = static_cast<std::size_t>((*pads)[2]);
      step->width = static_cast<std::size_t>(s[3]);
      step->history.assign(step->channels * step->frames * step->width, 0.0f);
      Slot* y = add_dynamic(out, {s[0], s[1], s[2] + (*pads)[2], s[3]});
      step->in = (*x)->data;
      step->out = y->data;
      steps.push_back(std::move(step));
      return {};
    }
  }
  if (is_move_op(op)) {
    if (op == "Cast" && node.attr_i("to", 1) != 1) return std::unexpected("cast of a dynamic value to integers");
    std::vector<const Slot*> cin(in.begin(), in.end());
    auto map = plan_move(node, cin);
    if (!map) return std::unexpected(map.error());
    if (map->is_identity()) {  // a pure reshape: share the buffer
      auto s = std::make_unique<Slot>();
      s->shape = map->out_shape;
      s->data = (*x)->data;
      add(out, std::move(s));
      return {};
    }
    auto step = std::make_unique<MoveStep>();
    const std::size_t inputs = op == "Concat" ? in.size() : 1;
    for (std::size_t k = 0; k < inputs; ++k) {
      auto s = need(k);
      if (!s) return std::unexpected(s.error());
      step->src.push_back((*s)->data);
    }
    if (op == "Pad" && in.size() > 2 && in[2]) step->pad_value = in[2]->is_float ? in[2]->f.at(0) : static_cast<float>(in[2]->i.at(0));
    Slot* y = add_dynamic(out, map->out_shape);
    step->out = y->data;
    step->map = std::move(*map);
    steps.push_back(std::move(step));
    return {};
  }
  if (op == "Relu" || op == "Sigmoid" || op == "Tanh") {
    auto step = std::make_unique<UnaryStep>();
    step->fn = op == "Relu" ? UnaryStep::Fn::Relu : op == "Sigmoid" ? UnaryStep::Fn::Sigmoid : UnaryStep::Fn::Tanh;
    Slot* y = add_dynamic(out, (*x)->shape);
    step->x = (*x)->data;
    step->y = y->data;
    step->n = y->count();
    steps.push_back(std::move(step));
    return {};
  }
  if (op == "Add" || op == "Mul") {
    auto b = need(1);
    if (!b) return std::unexpected(b.error());
    auto shape = broadcast((*x)->shape, (*b)->shape);
    if (!shape) return std::unexpected(shape.error());
    auto step = std::make_unique<BinaryStep>();
    Slot* y = add_dynamic(out, *shape);
    step->a = (*x)->data;
    step->b = (*b)->data;
    step->y = y->data;
    step->n = y->count();
    step->mul = op == "Mul";
    if ((*x)->shape != *shape) step->ia = broadcast_index((*x)->shape, *shape);
    if ((*b)->shape != *shape) step->ib = broadcast_index((*b)->shape, *shape);
    steps.push_back(std::move(step));
    return {};
  }
  if (op == "Conv" || op == "ConvTranspose") {
    auto w = need_const(1);
    if (!w) return std::unexpected(w.error());
    const Slot* bias = in.size() > 2 ? in[2] : nullptr;
    const Shape& xs = (*x)->shape;
    const Shape& ws = (*w)->shape;
    if (xs.size() != 4 || ws.size() != 4 || xs[0] != 1) return std::unexpected("only 2-D convolutions of one batch");
    if (node.attr("auto_pad") && node.attr("auto_pad")->s != "NOTSET") return std::unexpected("auto_pad is not supported");
    auto ints = [&](std::string_view name, Shape fallback) {
      auto v = node.attr_ints(name);
      return v.empty() ? fallback : v;
    };
    const Shape kernel = ints("kernel_shape", {ws[2], ws[3]});
    const Shape stride = ints("strides", {1, 1});
    const Shape pads = ints("pads", {0, 0, 0, 0});
    const Shape dil = ints("dilations", {1, 1});
    const std::int64_t groups = node.attr_i("group", 1);
    const Shape outpad = ints("output_padding", {0, 0});
    std::unique_ptr<Step> step;
    ConvShape* c = nullptr;
    if (op == "Conv") {
      if (ws[1] * groups != xs[1]) return std::unexpected("convolution weights do not match the input channels");
      auto conv = std::make_unique<ConvStep>();
      c = conv.get();
      c->c_out = ws[0];
      c->h_out = (xs[2] + pads[0] + pads[2] - dil[0] * (kernel[0] - 1) - 1) / stride[0] + 1;
      c->w_out = (xs[3] + pads[1] + pads[3] - dil[1] * (kernel[1] - 1) - 1) / stride[1] + 1;
      step = std::move(conv);
    } else {
      if (ws[0] != xs[1]) return std::unexpected("transposed convolution weights do not match the input channels");
      auto conv = std::make_unique<ConvTransposeStep>();
      c = conv.get();
      c->c_out = ws[1] * groups;
      c->h_out = stride[0] * (xs[2] - 1) + outpad[0] + (kernel[0] - 1) * dil[0] + 1 - pads[0] - pads[2];
      c->w_out = stride[1] * (xs[3] - 1) + outpad[1] + (kernel[1] - 1) * dil[1] + 1 - pads[1] - pads[3];
      step = std::move(conv);
    }
    c->c_in = xs[1], c->h_in = xs[2], c->w_in = xs[3], c->groups = groups;
    c->kh = kernel[0], c->kw = kernel[1], c->sh = stride[0], c->sw = stride[1];
    c->ph = pads[0], c->pw = pads[1], c->dh = dil[0], c->dw = dil[1];
    if (c->h_out <= 0 || c->w_out <= 0) return std::unexpected("convolution output is empty");
    Slot* y = add_dynamic(out, {1, c->c_out, c->h_out, c->w_out});
    c->x = (*x)->data, c->w = (*w)->data, c->b = bias ? bias->data : nullptr, c->y = y->data;
    steps.push_back(std::move(step));
    return {};
  }
  if (op == "Einsum") {
    const OnnxAttribute* eq = node.attr("equation");
    std::string e = eq ? eq->s : "";
    e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
    if (e != "btgi,gih->btgh") return std::unexpected(fmt::format("einsum \"{}\" is not supported", e));
    auto w = need_const(1);
    if (!w) return std::unexpected(w.error());
    const Shape& xs = (*x)->shape;
    const Shape& ws = (*w)->shape;
    if (xs.size() != 4 || ws.size() != 3 || xs[2] != ws[0] || xs[3] != ws[1]) {
      return std::unexpected(fmt::format("einsum shapes {} and {} do not match", xs, ws));
    }
    auto step = std::make_unique<GroupedLinearStep>();
    step->rows = xs[0] * xs[1], step->groups = ws[0], step->in = ws[1], step->out = ws[2];
    Slot* y = add_dynamic(out, {xs[0], xs[1], ws[0], ws[2]});
    step->x = (*x)->data, step->w = (*w)->data, step->y = y->data;
    steps.push_back(std::move(step));
    return {};
  }
  if (op == "MatMul") {
    auto w = need_const(1);
    if (!w) return std::unexpected(w.error());
    const Shape& xs = (*x)->shape;
    const Shape& ws = (*w)->shape;
    if (ws.size() != 2 || xs.empty() || xs.back() != ws[0]) return std::unexpected("only [.., K] x [K, N] products");
    auto step = std::make_unique<MatMulStep>();
    step->k = ws[0], step->n = ws[1];
    step->rows = static_cast<std::int64_t>((*x)->count()) / ws[0];
    Shape ys = xs;
    ys.back() = ws[1];
    Slot* y = add_dynamic(out, ys);
    step->x = (*x)->data, step->w = (*w)->data, step->y = y->data;
    steps.push_back(std::move(step));
    return {};
  }
  if (op == "GRU") {
    const std::int64_t hidden = node.attr_i("hidden_size", 0);
    if (node.attr("direction") && node.attr("direction")->s != "forward") return std::unexpected("only forward GRUs");
    if (node.attr_i("linear_before_reset", 0) != 1) return std::unexpected("only GRUs with linear_before_reset");
    if (node.attr("activations")) return std::unexpected("only the default GRU activations");
    auto w = need_const(1);
    auto r = need_const(2);
    if (!w || !r) return std::unexpected(!w ? w.error() : r.error());
    const Shape& xs = (*x)->shape;
    if (xs.size() != 3 || xs[0] != 1 || xs[1] != 1) return std::unexpected(fmt::format("GRU input {} is not one frame", xs));
    const std::int64_t in_size = xs[2];
    if ((*w)->shape != Shape{1, 3 * hidden, in_size} || (*r)->shape != Shape{1, 3 * hidden, hidden}) {
      return std::unexpected("GRU weights of unexpected shape");
    }
    if (in.size() > 4 && in[4]) return std::unexpected("GRU sequence lengths are not supported");
    auto step = std::make_unique<GruStep>();
    step->in = in_size, step->hidden = hidden, step->linear_before_reset = true;
    const std::size_t h3 = static_cast<std::size_t>(3 * hidden);
    step->wt.resize(static_cast<std::size_t>(in_size) * h3);
    step->rt.resize(static_cast<std::size_t>(hidden) * h3);
    for (std::size_t g = 0; g < h3; ++g) {
      for (std::int64_t i = 0; i < in_size; ++i) step->wt[i * h3 + g] = (*w)->f[g * in_size + i];
      for (std::int64_t j = 0; j < hidden; ++j) step->rt[j * h3 + g] = (*r)->f[g * hidden + j];
    }
    step->wb.assign(h3, 0.0f);
    step->rb.assign(h3, 0.0f);
    if (in.size() > 3 && in[3]) {
      auto b = need_const(3);
      if (!b || (*b)->count() != 2 * h3) return std::unexpected("GRU bias of unexpected shape");
      std::copy((*b)->f.begin(), (*b)->f.begin() + h3, step->wb.begin());
      std::copy((*b)->f.begin() + h3, (*b)->f.end(), step->rb.begin());
    }
    step->initial.assign(static_cast<std::size_t>(hidden), 0.0f);
    if (in.size() > 5 && in[5]) {
      auto h0 = need_const(5);
      if (!h0) return std::unexpected(fmt::format("initial state: {}", h0.error()));
      if ((*h0)->count() != static_cast<std::size_t>(hidden)) return std::unexpected("GRU initial state of unexpected shape");
      std::copy((*h0)->f.begin(), (*h0)->f.end(), step->initial.begin());
    }
    step->state = step->initial;
    step->gx.assign(h3, 0.0f);
    step->gh.assign(h3, 0.0f);
    Slot* y = add_dynamic(out, {1, 1, 1, hidden});
    step->x = (*x)->data;
    step->y = y->data;
    if (node.outputs.size() > 1 && !node.outputs[1].empty()) {
      auto s = std::make_unique<Slot>();
      s->shape = {1, 1, hidden};
      s->data = y->data;
      add(node.outputs[1], std::move(s));
    }
    steps.push_back(std::move(step));
    return {};
  }
  return std::unexpected(fmt::format("operator {} is not supported", op));
}

std::expected<void, Error> StreamGraph::Impl::prepare(const OnnxNode& node) {
  std::vector<Slot*> in;
  bool all_const = true;
  for (const auto& name : node.inputs) {
    if (name.empty()) {
      in.push_back(nullptr);
      continue;
    }
    Slot* s = find(name);
    if (!s) return std::unexpected(fmt::format("unknown input \"{}\"", name));
    all_const = all_const && s->is_const;
    in.push_back(s);
  }
  static const std::vector<std::string> heavy = {"Conv", "ConvTranspose", "Einsum", "GRU", "MatMul",
                                                 "Relu", "Sigmoid", "Tanh"};
  const bool foldable = std::find(heavy.begin(), heavy.end(), node.op_type) == heavy.end();
  if (node.op_type == "Constant" || node.op_type == "Shape" || (all_const && foldable)) {
    return prepare_const(node, std::vector<const Slot*>(in.begin(), in.end()));
  }
  return prepare_dynamic(node, in);
}

std::expected<StreamGraph, std::string> StreamGraph::load(std::span<const std::uint8_t> onnx) {
  auto graph = parse_onnx(onnx);
  if (!graph) return std::unexpected(graph.error());
  if (graph->opset > 13) return std::unexpected(fmt::format("opset {} is not supported", graph->opset));
  auto impl = std::make_unique<Impl>();
  for (auto& t : graph->initializers) {
    impl->add_const(t.name, t.dims, t.is_float, std::move(t.floats), std::move(t.ints));
  }
  for (std::size_t k = 0; k < graph->inputs.size(); ++k) {
    Shape s = graph->input_dims[k];
    for (auto& d : s) {
      if (d < 0) d = 1;  // the symbolic time size: one frame
    }
    impl->add_dynamic(graph->inputs[k], s);
    impl->inputs.push_back(graph->inputs[k]);
  }
  for (std::size_t k = 0; k < graph->nodes.size(); ++k) {
    const OnnxNode& node = graph->nodes[k];
    auto ok = impl->prepare(node);
    if (!ok) return std::unexpected(fmt::format("node {} ({} \"{}\"): {}", k, node.op_type, node.name, ok.error()));
  }
  for (const auto& name : graph->outputs) {
    Slot* s = impl->find(name);
    if (!s) return std::unexpected(fmt::format("graph output \"{}\" is never computed", name));
    if (!s->is_float) return std::unexpected(fmt::format("graph output \"{}\" is not float", name));
    impl->outputs.push_back(name);
  }
  // Constants no run reads (shape arithmetic, folded parameters) can go; weights stay with their steps.
  return StreamGraph(std::move(impl));
}

StreamGraph::StreamGraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamGraph::StreamGraph(StreamGraph&&) noexcept = default;
StreamGraph& StreamGraph::operator=(StreamGraph&&) noexcept = default;
StreamGraph::~StreamGraph() = default;

std::span<float> StreamGraph::input(std::string_view name) {
  for (const auto& n : impl_->inputs) {
    if (n == name) {
      Slot* s = impl_->find(n);
      return {s->data, s->count()};
    }
  }
  return {};
}

std::span<const float> StreamGraph::output(std::string_view name) const {
  for (const auto& n : impl_->outputs) {
    if (n == name) {
      const Slot* s = impl_->find(n);
      return {s->data, s->count()};
    }
  }
  return {};
}

std::vector<std::int64_t> StreamGraph::shape(std::string_view name) const {
  const Slot* s = impl_->find(std::string(name));
  return s ? s->shape : std::vector<std::int64_t>{};
}

void StreamGraph::run() {
  for (auto& step : impl_->steps) step->run();
}

void StreamGraph::reset() {
  for (auto& step : impl_->steps) step->reset();
}

std::size_t StreamGraph::step_count() const { return impl_->steps.size(); }

}  // namespace dovrin::audio::dfn
