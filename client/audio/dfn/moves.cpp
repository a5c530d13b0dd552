// The data-movement operators as maps from output elements to input elements, one mapper per
// operator. The same maps fold constants and drive MoveStep at run time.

#include <algorithm>
#include <numeric>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/audio/dfn/plan.h"
#include "runtime/try.h"

namespace dovrin::audio::dfn {
namespace {

using MapResult = std::expected<MoveMap, Error>;
using Source = std::pair<int, std::int64_t>;  // (input, flat index), input -1 for the pad value

// Serves the operators that change only the shape: output element k is input element k, in the
// same row-major order. The elements are counted on `in`, and `out` is just recorded, so it must
// hold the same number of elements.
MoveMap identity_map(const Shape& in, Shape out) {
  MoveMap m;
  m.out_shape = std::move(out);
  const std::size_t n = count_of(in);
  m.which.assign(n, 0);
  m.index.resize(n);
  std::iota(m.index.begin(), m.index.end(), 0);
  return m;
}

// Fills the map by visiting every output position in row-major order; `src` gives its source.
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
    // An input number is kept in a signed byte, so it must be at most 127, and a flat index in a
    // signed 32-bit integer. The -1 of a padded element passes through unchanged.
    m.which[k] = static_cast<std::int8_t>(w);
    m.index[k] = static_cast<std::int32_t>(at);
    // Steps `idx` to the next position with the last axis moving fastest; an axis that reaches its
    // size goes back to 0 and carries into the one before it. In a [2, 3] shape, [0, 2] is
    // followed by [1, 0].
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

MapResult map_reshape(const OnnxNode&, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  Shape out = TRY(const_ints(input_or_null(in, 1), "shape"));
  std::int64_t known = 1;
  int infer = -1;
  for (std::size_t d = 0; d < out.size(); ++d) {
    // A 0 keeps the input's size on that axis. It is replaced before the product is taken, so the
    // copied size counts in `known`.
    if (out[d] == 0 && d < s0.size()) out[d] = s0[d];
    if (out[d] == -1) {
      infer = static_cast<int>(d);
    } else {
      known *= out[d];
    }
  }
  // The -1 axis takes what the other axes leave: [2, 3, 4] reshaped to [0, -1] has known = 2 and
  // gets 24 / 2 = 12. A `known` of 0 must not be divided by. The division rounds down, so the
  // count check below is what refuses 24 elements as [5, -1], which would come out as [5, 4].
  if (infer >= 0) out[infer] = known ? static_cast<std::int64_t>(count_of(s0)) / known : 0;
  if (count_of(out) != count_of(s0)) return std::unexpected(fmt::format("cannot reshape {} to {}", s0, out));
  return identity_map(s0, out);
}

MapResult map_squeeze(const OnnxNode& node, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  const auto axes = node.attr_ints("axes");
  Shape out;
  for (std::size_t d = 0; d < s0.size(); ++d) {
    // Without an axes attribute, every axis of size 1 is dropped; with one, only the listed axes
    // are, whatever their size.
    bool drop = axes.empty() ? s0[d] == 1 : false;
    for (auto a : axes) drop = drop || norm_axis(a, s0.size()) == static_cast<std::int64_t>(d);
    if (!drop) out.push_back(s0[d]);
  }
  return identity_map(s0, out);
}

MapResult map_unsqueeze(const OnnxNode& node, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  const auto axes = node.attr_ints("axes");
  const std::size_t rank = s0.size() + axes.size();
  // Here -1 marks an axis that still needs its size. The new axes are placed first, at positions
  // counted in the output's rank, and the input's sizes then fill the gaps in order: [3, 4] with
  // axes [0, 3] becomes [1, 3, 4, 1].
  Shape out(rank, -1);
  for (auto a : axes) out[norm_axis(a, rank)] = 1;
  std::size_t from = 0;
  for (auto& d : out) {
    if (d == -1) d = s0[from++];
  }
  return identity_map(s0, out);
}

MapResult map_same(const OnnxNode&, const Inputs& in) { return identity_map(in[0]->shape, in[0]->shape); }

MapResult map_transpose(const OnnxNode& node, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  auto perm = node.attr_ints("perm");
  // Without a perm attribute the axes are reversed, which is the ONNX default.
  if (perm.empty()) {
    for (std::size_t d = s0.size(); d-- > 0;) perm.push_back(static_cast<std::int64_t>(d));
  }
  Shape out;
  for (auto p : perm) out.push_back(s0[p]);
  const Shape st = strides_of(s0);
  return visit_map(out, [&](const Shape& idx) {
    std::int64_t at = 0;
    // Output axis d walks input axis perm[d], so it advances by that axis's stride. For a [2, 3]
    // input with perm [1, 0] the strides are [3, 1], and output position [2, 1] reads 2 * 1 + 1 *
    // 3 = 5, the last element.
    for (std::size_t d = 0; d < idx.size(); ++d) at += idx[d] * st[perm[d]];
    return Source{0, at};
  });
}

// The slice's axes and steps: given, or every axis from 0 with step 1.
std::expected<std::pair<Shape, Shape>, Error> slice_axes_and_steps(const Inputs& in, std::size_t count) {
  Shape axes, steps;
  if (Slot* a = input_or_null(in, 3)) {
    axes = TRY(const_ints(a, "axes"));
  } else {
    for (std::size_t d = 0; d < count; ++d) axes.push_back(static_cast<std::int64_t>(d));
  }
  if (Slot* s = input_or_null(in, 4)) {
    steps = TRY(const_ints(s, "steps"));
  } else {
    steps.assign(count, 1);
  }
  return std::pair{axes, steps};
}

MapResult map_slice(const OnnxNode&, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  const Shape starts = TRY(const_ints(input_or_null(in, 1), "starts"));
  const Shape ends = TRY(const_ints(input_or_null(in, 2), "ends"));
  const auto [axes, steps] = TRY(slice_axes_and_steps(in, starts.size()));
  // Start as the whole input, so that an axis the slice does not name passes through untouched.
  Shape first(s0.size(), 0), step(s0.size(), 1), out = s0;
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const std::int64_t ax = norm_axis(axes[k], s0.size());
    const std::int64_t dim = s0[ax];
    std::int64_t b = starts[k], e = ends[k], st = steps[k];
    if (st == 0) return std::unexpected("slice step 0");
    // A negative bound counts from the end of the axis. This comes before the clamping, which then
    // cuts a bound beyond the axis, such as a huge end meaning "to the end", down to its size.
    if (b < 0) b += dim;
    if (e < 0) e += dim;
    if (st > 0) {
      b = std::clamp<std::int64_t>(b, 0, dim);
      e = std::clamp<std::int64_t>(e, 0, dim);
    } else {
      // Walking backwards, the first element read is at most dim - 1, and the excluded end may be
      // -1, because an end of 0 would leave element 0 out.
      b = std::clamp<std::int64_t>(b, 0, dim - 1);
      e = std::clamp<std::int64_t>(e, -1, dim - 1);
    }
    // The distance divided by the step, rounded up. From 1 to 8 by 3 gives (7 + 2) / 3 = 3
    // elements: 1, 4 and 7. From 9 down to -1 by -3 gives (10 + 2) / 3 = 4: 9, 6, 3 and 0. Bounds
    // in the wrong order give no more than 0, which is held at 0 below.
    const std::int64_t n = st > 0 ? (e - b + st - 1) / st : (b - e + (-st) - 1) / (-st);
    first[ax] = b;
    step[ax] = st;
    out[ax] = std::max<std::int64_t>(n, 0);
  }
  const Shape stride = strides_of(s0);
  return visit_map(out, [&](const Shape& idx) {
    std::int64_t at = 0;
    for (std::size_t d = 0; d < idx.size(); ++d) at += (first[d] + idx[d] * step[d]) * stride[d];
    return Source{0, at};
  });
}

MapResult map_gather(const OnnxNode& node, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  const Shape indices = TRY(const_ints(input_or_null(in, 1), "indices"));
  const Shape ishape = in[1]->shape;
  const std::int64_t ax = norm_axis(node.attr_i("axis", 0), s0.size());
  // The gathered axis is replaced by all the axes of the index tensor: a [4, 5, 6] input gathered
  // on axis 1 with [2, 3] indices gives [4, 2, 3, 6]. A scalar index has no axes, so the axis
  // disappears.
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
    std::int64_t pick = indices[which];
    if (pick < 0) pick += s0[ax];
    at += pick * stride[ax];
    // The axes behind the gathered one have moved by the number of index axes less one, which is
    // one place forward for a scalar index.
    for (std::size_t d = ax + 1; d < s0.size(); ++d) at += idx[d + ishape.size() - 1] * stride[d];
    return Source{0, at};
  });
}

MapResult map_concat(const OnnxNode& node, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  const std::int64_t ax = norm_axis(node.attr_i("axis", 0), s0.size());
  Shape out = s0;
  out[ax] = 0;
  std::vector<std::int64_t> offset;
  for (const Slot* s : in) {
    if (!s || s->shape.size() != s0.size()) return std::unexpected("concat of different ranks");
    // `offset` records where each input begins along the axis, taken before its own size is added.
    offset.push_back(out[ax]);
    out[ax] += s->shape[ax];
  }
  std::vector<Shape> strides;
  for (const Slot* s : in) strides.push_back(strides_of(s->shape));
  return visit_map(out, [&](const Shape& idx) {
    std::size_t w = 0;
    while (w + 1 < in.size() && idx[ax] >= offset[w + 1]) ++w;
    // The position is made relative to the chosen input, whose own strides apply because its size
    // along the axis may differ from the others'.
    Shape local = idx;
    local[ax] -= offset[w];
    return Source{static_cast<int>(w), flat(local, strides[w])};
  });
}

MapResult map_pad(const OnnxNode& node, const Inputs& in) {
  const Shape& s0 = in[0]->shape;
  if (node.attr("mode") && node.attr("mode")->s != "constant") return std::unexpected("only constant padding");
  const Shape pads = TRY(const_ints(input_or_null(in, 1), "pads"));
  if (pads.size() != 2 * s0.size()) return std::unexpected("pads of the wrong length");
  Shape out = s0;
  // `pads` lists the padding in front of every axis, then the padding behind every axis. An input
  // of [2, 3] with pads [1, 0, 0, 2] becomes [3, 5].
  for (std::size_t d = 0; d < s0.size(); ++d) out[d] += pads[d] + pads[d + s0.size()];
  const Shape stride = strides_of(s0);
  return visit_map(out, [&](const Shape& idx) {
    std::int64_t at = 0;
    for (std::size_t d = 0; d < idx.size(); ++d) {
      // One axis outside the input is enough to make the element padding. A negative pad crops
      // instead: with -1 in front, `from` begins at 1.
      const std::int64_t from = idx[d] - pads[d];
      if (from < 0 || from >= s0[d]) return Source{-1, 0};
      at += from * stride[d];
    }
    return Source{0, at};
  });
}

using Mapper = MapResult (*)(const OnnxNode&, const Inputs&);

struct MoveOp {
  std::string_view op;
  Mapper map;
};

constexpr MoveOp kMoves[] = {
    {"Reshape", map_reshape}, {"Squeeze", map_squeeze}, {"Unsqueeze", map_unsqueeze},
    {"Cast", map_same},       {"Identity", map_same},   {"Transpose", map_transpose},
    {"Slice", map_slice},     {"Gather", map_gather},   {"Concat", map_concat},
    {"Pad", map_pad},
};

// Returns null for an operator that is not in the table; is_move_op and plan_move both rely on
// that.
Mapper mapper(std::string_view op) {
  for (const auto& m : kMoves) {
    if (m.op == op) return m.map;
  }
  return nullptr;
}

}  // namespace

bool is_move_op(std::string_view op) { return mapper(op) != nullptr; }

// The mappers read in[0] without looking, so its presence is checked here before one is called.
std::expected<MoveMap, Error> plan_move(const OnnxNode& node, const Inputs& in) {
  if (in.empty() || !in[0]) return std::unexpected("missing data input");
  const Mapper map = mapper(node.op_type);
  if (!map) return std::unexpected(fmt::format("no data-movement plan for {}", node.op_type));
  return map(node, in);
}

}  // namespace dovrin::audio::dfn
