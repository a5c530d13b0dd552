// One preparer per operator on per-frame values, and the operator table of the planner. A preparer
// checks what the engine supports, allocates the node's outputs and appends the steps computing them.

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/audio/dfn/plan.h"
#include "runtime/try.h"

namespace dovrin::audio::dfn {
namespace {

using Prepared = std::expected<void, Error>;

// Input `k` as constant float weights.
std::expected<Slot*, Error> weights(const Inputs& in, std::size_t k) {
  auto s = float_input(in, k);
  if (s && !(*s)->is_const) return std::unexpected(fmt::format("input {} (weights) is not constant", k));
  return s;
}

// A zero pad in front of the time axis of [1, C, 1, F] alone, which becomes the previous frames.
bool is_causal_pad(const Inputs& in, const Shape& pads) {
  // Pads come in ONNX order, the begins of all axes and then the ends, so in four dimensions index
  // 2 is the front of the time axis and index 6 its back. With an input of [1, 64, 1, 32], pads of
  // {0,0,2,0,0,0,0,0} qualify, while a nonzero value at index 6 fails the loop.
  const Shape& s = in[0]->shape;
  const Slot* value = input_or_null(in, 2);
  // An omitted pad value counts as zero, as ONNX defines it.
  const bool zero_value = !value || (value->is_float ? value->f.at(0) == 0.0f : value->i.at(0) == 0);
  bool time_only = s.size() == 4 && pads[2] > 0 && zero_value;
  for (std::size_t k = 0; k < pads.size() && time_only; ++k) time_only = k == 2 || pads[k] == 0;
  // An input with more than one time step goes through the general pad in prepare_move instead.
  return time_only && s[2] == 1;
}

// Turns a causal pad into a step with memory. For an input of [1, 2, 1, 3] and pads[2] = 2 it
// keeps 2 channels of 2 frames of 3 values, 12 floats in all, and the output is [1, 2, 3, 3].
Prepared prepare_history_pad(Graph& g, const OnnxNode& node, const Inputs& in, const Shape& pads) {
  const Shape& s = in[0]->shape;
  auto& step = g.add_step<HistoryPadStep>();
  step.channels = static_cast<std::size_t>(s[0] * s[1]);
  step.frames = static_cast<std::size_t>(pads[2]);
  step.width = static_cast<std::size_t>(s[3]);
  // Zeros are what the pad itself would insert, so the history starts out equal to the plain pad.
  step.history.assign(step.channels * step.frames * step.width, 0.0f);
  step.in = in[0]->data;
  step.out = g.add_dynamic(node.outputs.at(0), {s[0], s[1], s[2] + pads[2], s[3]})->data;
  return {};
}

// Prepares the data-movement operators. Everything that can be refused is checked before the step
// is added, and a map that changes only the shape costs no step at all.
Prepared prepare_move(Graph& g, const OnnxNode& node, const Inputs& in) {
  // 1 is ONNX's code for float32, also assumed when the attribute is absent. Dynamic values live
  // in float buffers, so a cast to another type has nowhere to put its result.
  if (node.op_type == "Cast" && node.attr_i("to", 1) != 1)
    return std::unexpected("cast of a dynamic value to integers");
  MoveMap map = TRY(plan_move(node, in));
  if (map.is_identity()) {  // a pure reshape: share the buffer
    // The output has no storage of its own: it shows whatever the input's buffer holds, so no copy
    // has to run per frame.
    g.add_alias(node.outputs.at(0), map.out_shape, in[0]->data);
    return {};
  }
  std::vector<const float*> src;
  // Only Concat takes data from all its inputs. The further inputs of the others are parameters
  // such as axes or indices, which may be integers and would be refused by float_input.
  const std::size_t sources = node.op_type == "Concat" ? in.size() : 1;
  for (std::size_t k = 0; k < sources; ++k) {
    src.push_back(TRY(float_input(in, k))->data);
  }
  auto& step = g.add_step<MoveStep>();
  step.src = std::move(src);
  if (const Slot* v = node.op_type == "Pad" ? input_or_null(in, 2) : nullptr) {
    step.pad_value = v->is_float ? v->f.at(0) : static_cast<float>(v->i.at(0));
  }
  // The shape has to be read here, before the map is moved into the step on the next line.
  step.out = g.add_dynamic(node.outputs.at(0), map.out_shape)->data;
  step.map = std::move(map);
  return {};
}

// Chooses between the two ways to run a pad: as remembered frames when it is causal, otherwise as
// a general move.
Prepared prepare_pad(Graph& g, const OnnxNode& node, const Inputs& in) {
  const Shape pads = TRY(const_ints(input_or_null(in, 1), "pads"));
  if (is_causal_pad(in, pads)) return prepare_history_pad(g, node, in, pads);
  return prepare_move(g, node, in);
}

Prepared prepare_unary(Graph& g, const OnnxNode& node, const Inputs& in) {
  const std::string& op = node.op_type;
  auto& step = g.add_step<UnaryStep>();
  // Tanh is the fallback, not a checked case. Another operator routed here by the table would
  // silently run as Tanh unless this line is extended.
  step.fn = op == "Relu" ? UnaryStep::Fn::Relu : op == "Sigmoid" ? UnaryStep::Fn::Sigmoid : UnaryStep::Fn::Tanh;
  Slot* y = g.add_dynamic(node.outputs.at(0), in[0]->shape);
  step.x = in[0]->data;
  step.y = y->data;
  step.n = y->count();
  return {};
}

// Prepares Add and Mul with broadcasting. Either operand may be a constant, since a constant float
// slot has its data pointer too.
Prepared prepare_binary(Graph& g, const OnnxNode& node, const Inputs& in) {
  const Slot* b = TRY(float_input(in, 1));
  const Slot* a = in[0];
  const Shape shape = TRY(broadcast(a->shape, b->shape));
  auto& step = g.add_step<BinaryStep>();
  Slot* y = g.add_dynamic(node.outputs.at(0), shape);
  step.a = a->data;
  step.b = b->data;
  step.y = y->data;
  step.n = y->count();
  // False stands for Add, so the table must send no third operator here.
  step.mul = node.op_type == "Mul";
  // An index table is built only for an operand whose shape differs from the result. Adding [1] to
  // [1, 64, 1, 32] gives ib 2048 entries, all 0, and leaves ia empty.
  if (a->shape != shape) step.ia = broadcast_index(a->shape, shape);
  if (b->shape != shape) step.ib = broadcast_index(b->shape, shape);
  return {};
}

// The operands of a 2-D convolution: the input and weight shapes, and the attributes with their
// defaults (the kernel from the weights).
struct ConvAttributes {
  Shape xs, ws;
  // Each list is height first, then width. The pads hold both begins and then both ends, so the
  // height uses pads[0] and pads[2], the width pads[1] and pads[3].
  Shape kernel, stride, pads, dil, outpad;
  std::int64_t groups = 1;
};

std::expected<ConvAttributes, Error> conv_attributes(const OnnxNode& node, const Inputs& in) {
  const Slot* w = TRY(weights(in, 1));
  const Shape &xs = in[0]->shape, &ws = w->shape;
  if (xs.size() != 4 || ws.size() != 4 || xs[0] != 1) return std::unexpected("only 2-D convolutions of one batch");
  // NOTSET means that the explicit pads apply. The other modes derive the pads from the input
  // size, which the output size formulas do not do.
  if (node.attr("auto_pad") && node.attr("auto_pad")->s != "NOTSET")
    return std::unexpected("auto_pad is not supported");
  auto ints = [&](std::string_view name, Shape fallback) {
    auto v = node.attr_ints(name);
    return v.empty() ? fallback : v;
  };
  return ConvAttributes{xs,
                        ws,
                        ints("kernel_shape", {ws[2], ws[3]}),
                        ints("strides", {1, 1}),
                        ints("pads", {0, 0, 0, 0}),
                        ints("dilations", {1, 1}),
                        ints("output_padding", {0, 0}),
                        node.attr_i("group", 1)};
}

// Fills the geometry shared by both convolutions and allocates the output.
Prepared finish_conv(Graph& g, const OnnxNode& node, const Inputs& in, const ConvAttributes& a, ConvShape& c) {
  // The caller must have set c_out, h_out and w_out already, because the output is checked and
  // allocated from them.
  const Shape& xs = a.xs;
  c.c_in = xs[1], c.h_in = xs[2], c.w_in = xs[3], c.groups = a.groups;
  c.kh = a.kernel[0], c.kw = a.kernel[1], c.sh = a.stride[0], c.sw = a.stride[1];
  // Only the begin pads go into the step; the end pads have already had their effect through h_out
  // and w_out.
  c.ph = a.pads[0], c.pw = a.pads[1], c.dh = a.dil[0], c.dw = a.dil[1];
  if (c.h_out <= 0 || c.w_out <= 0) return std::unexpected("convolution output is empty");
  const Slot* bias = input_or_null(in, 2);
  // The step points into the constants' own data here. Unless a caller copies that data and counts
  // it in copied_by, the constant has to outlive loading.
  c.x = in[0]->data, c.w = in[1]->data, c.b = bias ? bias->data : nullptr;
  c.y = g.add_dynamic(node.outputs.at(0), {1, c.c_out, c.h_out, c.w_out})->data;
  return {};
}

Prepared prepare_conv(Graph& g, const OnnxNode& node, const Inputs& in) {
  const ConvAttributes a = TRY(conv_attributes(node, in));
  const Shape &xs = a.xs, &ws = a.ws;
  // ONNX lays the weights out as [out, in / groups, kh, kw]. A depthwise convolution of 64
  // channels has groups = 64 and ws[1] = 1, which gives 64 again.
  if (ws[1] * a.groups != xs[1]) return std::unexpected("convolution weights do not match the input channels");
  auto& c = g.add_step<ConvStep>();
  c.c_out = ws[0];
  // For the width, 32 inputs with pads of 1 and 1, a kernel of 3, stride 2 and dilation 1 give (32
  // + 2 - 2 - 1) / 2 + 1 = 16, the division rounding down.
  c.h_out = (xs[2] + a.pads[0] + a.pads[2] - a.dil[0] * (a.kernel[0] - 1) - 1) / a.stride[0] + 1;
  c.w_out = (xs[3] + a.pads[1] + a.pads[3] - a.dil[1] * (a.kernel[1] - 1) - 1) / a.stride[1] + 1;
  TRY(finish_conv(g, node, in, a, c));
  // Must follow finish_conv, which fills in the geometry and c.w, and come before c.w is cleared.
  c.plan();
  // A run reads the packed weights only.
  c.w = nullptr;
  // Lets release_copied_constants drop the original weights. Raising this count while a step still
  // points at them would leave that pointer dangling.
  ++in[1]->copied_by;
  return {};
}

// Unlike prepare_conv, this keeps pointing at the original weights and does not raise copied_by,
// so they stay in memory after loading.
Prepared prepare_conv_transpose(Graph& g, const OnnxNode& node, const Inputs& in) {
  const ConvAttributes a = TRY(conv_attributes(node, in));
  const Shape &xs = a.xs, &ws = a.ws;
  // The first two weight axes are swapped against Conv: [in, out / groups, kh, kw].
  if (ws[0] != xs[1]) return std::unexpected("transposed convolution weights do not match the input channels");
  auto& c = g.add_step<ConvTransposeStep>();
  c.c_out = ws[1] * a.groups;
  // The inverse of the Conv size. For the width, 16 inputs with stride 2, a kernel of 3, pads of 1
  // and 1 and an output padding of 1 give 2 * 15 + 1 + 2 + 1 - 1 - 1 = 32.
  c.h_out = a.stride[0] * (xs[2] - 1) + a.outpad[0] + (a.kernel[0] - 1) * a.dil[0] + 1 - a.pads[0] - a.pads[2];
  c.w_out = a.stride[1] * (xs[3] - 1) + a.outpad[1] + (a.kernel[1] - 1) * a.dil[1] + 1 - a.pads[1] - a.pads[3];
  return finish_conv(g, node, in, a, c);
}

// Only the grouped linear layer "btgi,gih->btgh" is supported.
Prepared prepare_einsum(Graph& g, const OnnxNode& node, const Inputs& in) {
  const OnnxAttribute* eq = node.attr("equation");
  std::string e = eq ? eq->s : "";
  // Spaces carry no meaning in an equation, so "btgi, gih -> btgh" is accepted as well.
  e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
  if (e != "btgi,gih->btgh") return std::unexpected(fmt::format("einsum \"{}\" is not supported", e));
  Slot* w = TRY(weights(in, 1));
  const Shape &xs = in[0]->shape, &ws = w->shape;
  if (xs.size() != 4 || ws.size() != 3 || xs[2] != ws[0] || xs[3] != ws[1]) {
    return std::unexpected(fmt::format("einsum shapes {} and {} do not match", xs, ws));
  }
  auto& step = g.add_step<GroupedLinearStep>();
  // Batch and time are flattened into rows, as the same weights apply to each of them.
  step.rows = xs[0] * xs[1], step.groups = ws[0], step.in = ws[1], step.out = ws[2];
  const std::size_t per_group = static_cast<std::size_t>(ws[1] * ws[2]);
  step.packed.reserve(per_group * static_cast<std::size_t>(ws[0]));
  for (std::int64_t k = 0; k < ws[0]; ++k) {
    // Each group has its own [i, h] matrix, stored one after another. With i = 64 and h = 32,
    // group k starts at k * 2048. They are packed separately and appended in group order.
    const auto group = pack_columns(w->data + k * per_group, static_cast<std::size_t>(ws[1]),
                                    static_cast<std::size_t>(ws[2]), static_cast<std::size_t>(ws[2]), 1);
    step.packed.insert(step.packed.end(), group.begin(), group.end());
  }
  ++w->copied_by;
  step.x = in[0]->data;
  step.y = g.add_dynamic(node.outputs.at(0), {xs[0], xs[1], ws[0], ws[2]})->data;
  return {};
}

// Multiplies by a constant matrix, treating all leading axes of the input as rows. An input of [1,
// 1, 256] with weights of [256, 32] has one row and gives [1, 1, 32].
Prepared prepare_matmul(Graph& g, const OnnxNode& node, const Inputs& in) {
  Slot* w = TRY(weights(in, 1));
  const Shape &xs = in[0]->shape, &ws = w->shape;
  if (ws.size() != 2 || xs.empty() || xs.back() != ws[0]) return std::unexpected("only [.., K] x [K, N] products");
  auto& step = g.add_step<MatMulStep>();
  step.k = ws[0], step.n = ws[1];
  step.rows = static_cast<std::int64_t>(in[0]->count()) / ws[0];
  Shape ys = xs;
  ys.back() = ws[1];
  step.x = in[0]->data, step.w = w->data;
  // A single column is left unpacked: the step then reads the constant itself, so copied_by must
  // stay as it is and the weights are kept.
  if (step.n > 1) {
    step.packed = pack_columns(step.w, static_cast<std::size_t>(step.k), static_cast<std::size_t>(step.n),
                               static_cast<std::size_t>(step.n), 1);
    step.w = nullptr;
    ++w->copied_by;
  }
  step.y = g.add_dynamic(node.outputs.at(0), ys)->data;
  return {};
}

std::expected<void, Error> gru_supported(const OnnxNode& node) {
  if (node.attr("direction") && node.attr("direction")->s != "forward") return std::unexpected("only forward GRUs");
  // The ONNX default is 0, so a node without this attribute is refused too.
  if (node.attr_i("linear_before_reset", 0) != 1) return std::unexpected("only GRUs with linear_before_reset");
  // Refused whenever the attribute is present, even if it spells out the defaults.
  if (node.attr("activations")) return std::unexpected("only the default GRU activations");
  return {};
}

// The input and recurrent weights `w` and `r`, as [in][3H] and [H][3H] laid out for
// columns_product, and the two biases.
Prepared gru_weights(GruStep& step, Slot& w, Slot& r, const Inputs& in) {
  const std::int64_t in_size = step.in, hidden = step.hidden;
  // The packing below reads the weights by these sizes alone, so the shapes have to be settled
  // first.
  if (w.shape != Shape{1, 3 * hidden, in_size} || r.shape != Shape{1, 3 * hidden, hidden}) {
    return std::unexpected("GRU weights of unexpected shape");
  }
  if (input_or_null(in, 4)) return std::unexpected("GRU sequence lengths are not supported");
  const std::size_t h3 = static_cast<std::size_t>(3 * hidden);
  // ONNX stores [3H][in]. A row step of 1 and a column step of in_size read it transposed: with
  // in_size = 4, input 1 of column 2 comes from w.f[2 * 4 + 1], element 9.
  step.wt = pack_columns(w.f.data(), static_cast<std::size_t>(in_size), h3, 1, static_cast<std::size_t>(in_size));
  step.rt = pack_columns(r.f.data(), static_cast<std::size_t>(hidden), h3, 1, static_cast<std::size_t>(hidden));
  ++w.copied_by;
  ++r.copied_by;
  // Without a bias input both halves stay zero, which is the ONNX default.
  step.wb.assign(h3, 0.0f);
  step.rb.assign(h3, 0.0f);
  if (input_or_null(in, 3)) {
    auto b = weights(in, 3);
    if (!b || (*b)->count() != 2 * h3) return std::unexpected("GRU bias of unexpected shape");
    // The input holds the two biases back to back. With a hidden size of 256 it has 1536 values:
    // the first 768 go to wb, the rest to rb.
    std::copy((*b)->f.begin(), (*b)->f.begin() + h3, step.wb.begin());
    std::copy((*b)->f.begin() + h3, (*b)->f.end(), step.rb.begin());
    ++(*b)->copied_by;
  }
  return {};
}

// The hidden state a reset returns to: the given initial state, or zeros.
Prepared gru_initial_state(GruStep& step, const Inputs& in) {
  step.initial.assign(static_cast<std::size_t>(step.hidden), 0.0f);
  if (input_or_null(in, 5)) {
    auto h0 = weights(in, 5);
    if (!h0) return std::unexpected(fmt::format("initial state: {}", h0.error()));
    // Only the number of values is checked, so the state may come with or without its leading axes
    // of size 1.
    if ((*h0)->count() != static_cast<std::size_t>(step.hidden))
      return std::unexpected("GRU initial state of unexpected shape");
    std::copy((*h0)->f.begin(), (*h0)->f.end(), step.initial.begin());
    ++(*h0)->copied_by;
  }
  // A separate copy, so that the state can change from run to run while the value to reset to is
  // preserved.
  step.state = step.initial;
  return {};
}

// Prepares a GRU that advances by one time step per run and carries its hidden state between runs
// in the step.
Prepared prepare_gru(Graph& g, const OnnxNode& node, const Inputs& in) {
  const std::int64_t hidden = node.attr_i("hidden_size", 0);
  TRY(gru_supported(node));
  Slot* w = TRY(weights(in, 1));
  Slot* r = TRY(weights(in, 2));
  const Shape& xs = in[0]->shape;
  if (xs.size() != 3 || xs[0] != 1 || xs[1] != 1)
    return std::unexpected(fmt::format("GRU input {} is not one frame", xs));
  auto& step = g.add_step<GruStep>();
  // Both sizes must be set before the two helpers below, which check and allocate by them.
  step.in = xs[2], step.hidden = hidden;
  TRY(gru_weights(step, *w, *r, in));
  TRY(gru_initial_state(step, in));
  const std::size_t h3 = static_cast<std::size_t>(3 * step.hidden);
  step.gx.assign(h3, 0.0f);
  step.gh.assign(h3, 0.0f);
  Slot* y = g.add_dynamic(node.outputs.at(0), {1, 1, 1, step.hidden});
  step.x = in[0]->data;
  step.y = y->data;
  // With a single time step the last hidden state equals the whole output, so the second output is
  // another name for the same buffer. An empty name means that the model omits it.
  if (node.outputs.size() > 1 && !node.outputs[1].empty()) g.add_alias(node.outputs[1], {1, 1, step.hidden}, y->data);
  return {};
}

// The shared preparers tell operators apart by name, so a new row may need a change there too: Sub
// with prepare_binary, for instance, would add. Sub and Div therefore work on constants only.
constexpr Operator kOperators[] = {
    {"Constant", fold_constant, nullptr, true},
    {"Shape", fold_shape, nullptr, true},
    {"ConstantOfShape", fold_constant_of_shape},
    {"Reshape", fold_move, prepare_move},
    {"Squeeze", fold_move, prepare_move},
    {"Unsqueeze", fold_move, prepare_move},
    {"Cast", fold_move, prepare_move},
    {"Identity", fold_move, prepare_move},
    {"Transpose", fold_move, prepare_move},
    {"Slice", fold_move, prepare_move},
    {"Gather", fold_move, prepare_move},
    {"Concat", fold_move, prepare_move},
    {"Pad", fold_move, prepare_pad},
    {"Add", fold_arithmetic, prepare_binary},
    {"Mul", fold_arithmetic, prepare_binary},
    {"Sub", fold_arithmetic},
    {"Div", fold_arithmetic},
    {"Relu", nullptr, prepare_unary},
    {"Sigmoid", nullptr, prepare_unary},
    {"Tanh", nullptr, prepare_unary},
    {"Conv", nullptr, prepare_conv},
    {"ConvTranspose", nullptr, prepare_conv_transpose},
    {"Einsum", nullptr, prepare_einsum},
    {"MatMul", nullptr, prepare_matmul},
    {"GRU", nullptr, prepare_gru},
};

}  // namespace

// Matches the exact, case-sensitive name. The pointer refers to the static table, so it remains
// valid and the caller does not own it.
const Operator* find_operator(std::string_view op) {
  for (const auto& o : kOperators) {
    if (o.op == op) return &o;
  }
  return nullptr;
}

}  // namespace dovrin::audio::dfn
