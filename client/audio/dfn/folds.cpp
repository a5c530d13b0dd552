// Folding at load time: nodes whose inputs are all constant (shape arithmetic, parameter reshapes)
// become constants, so that a run only executes what depends on the frame.

#include <cmath>

#include <fmt/format.h>

#include "client/audio/dfn/plan.h"
#include "runtime/try.h"

namespace dovrin::audio::dfn {
namespace {

// Element `k` of a constant as a double, whatever its type.
double element(const Slot& s, std::size_t k) { return s.is_float ? s.f[k] : static_cast<double>(s.i[k]); }

// The pad value of a constant Pad: its third input's first element, or 0 without one.
double pad_value(const Slot* pad) {
  if (!pad) return 0.0;
  return pad->is_float ? pad->f.at(0) : static_cast<double>(pad->i.at(0));
}

}  // namespace

std::expected<void, Error> fold_constant(Graph& g, const OnnxNode& node, const Inputs&) {
  const OnnxAttribute* v = node.attr("value");
  // Only a tensor in the value attribute is accepted; any other form fails the load.
  if (!v || v->t.empty()) return std::unexpected("constant without a tensor value");
  const OnnxTensor& t = v->t[0];
  g.add_const(node.outputs.at(0), t.dims, t.is_float, t.floats, t.ints);
  return {};
}

// Reads the shape and never the data, so it also works on an input whose contents change every
// frame. A rank 4 input gives four integers in a constant of shape {4}.
std::expected<void, Error> fold_shape(Graph& g, const OnnxNode& node, const Inputs& in) {
  const Shape& s = in.at(0)->shape;
  g.add_const(node.outputs.at(0), {static_cast<std::int64_t>(s.size())}, false, {}, s);
  return {};
}

std::expected<void, Error> fold_constant_of_shape(Graph& g, const OnnxNode& node, const Inputs& in) {
  const Shape shape = TRY(const_ints(in.at(0), "shape"));
  const OnnxAttribute* v = node.attr("value");
  // Without a value tensor the result is float zeros. The integer branch below may therefore use
  // v->t[0] unchecked, since is_float is false only when that tensor exists.
  const bool is_float = !v || v->t.empty() || v->t[0].is_float;
  const std::size_t n = count_of(shape);
  if (is_float) {
    const float fill = (v && !v->t.empty() && !v->t[0].floats.empty()) ? v->t[0].floats[0] : 0.0f;
    g.add_const(node.outputs.at(0), shape, true, std::vector<float>(n, fill), {});
  } else {
    const std::int64_t fill = v->t[0].ints.empty() ? 0 : v->t[0].ints[0];
    g.add_const(node.outputs.at(0), shape, false, {}, std::vector<std::int64_t>(n, fill));
  }
  return {};
}

// Evaluates the index map from plan_move once, here at load: output element k comes from input
// which[k] at index[k], and a negative which takes the pad value instead.
std::expected<void, Error> fold_move(Graph& g, const OnnxNode& node, const Inputs& in) {
  const MoveMap map = TRY(plan_move(node, in));
  // In ONNX the Cast target 1 means float; any other target is stored as 64-bit integers, so 2.7
  // becomes 2. Operators other than Cast keep the type of their first input.
  const bool to_float = node.op_type == "Cast" ? node.attr_i("to", 1) == 1 : in[0]->is_float;
  const Slot* pad = node.op_type == "Pad" ? input_or_null(in, 2) : nullptr;
  const std::size_t n = map.index.size();
  std::vector<float> f;
  std::vector<std::int64_t> i;
  for (std::size_t k = 0; k < n; ++k) {
    const int w = map.which[k];
    const double value = w >= 0 ? element(*in[w], map.index[k]) : pad_value(pad);
    if (to_float) {
      f.push_back(static_cast<float>(value));
    } else if (w >= 0 && !in[w]->is_float) {
      i.push_back(in[w]->i[map.index[k]]);  // exact, without a round trip through double
    } else {
      i.push_back(static_cast<std::int64_t>(value));
    }
  }
  g.add_const(node.outputs.at(0), map.out_shape, to_float, std::move(f), std::move(i));
  return {};
}

std::expected<void, Error> fold_arithmetic(Graph& g, const OnnxNode& node, const Inputs& in) {
  const std::string& op = node.op_type;
  const Shape shape = TRY(broadcast(in.at(0)->shape, in.at(1)->shape));
  // One source index per output element: shapes {2,3} and {3} give ib = 0,1,2,0,1,2.
  const auto ia = broadcast_index(in[0]->shape, shape);
  const auto ib = broadcast_index(in[1]->shape, shape);
  // One float operand makes the whole result float.
  const bool is_float = in[0]->is_float || in[1]->is_float;
  std::vector<float> f;
  std::vector<std::int64_t> i;
  for (std::size_t k = 0; k < ia.size(); ++k) {
    const double a = element(*in[0], ia[k]);
    const double b = element(*in[1], ib[k]);
    // Whatever is not Add, Mul or Sub is divided, so an operator folded through here has to be one
    // of these four.
    double r = op == "Add" ? a + b : op == "Mul" ? a * b : op == "Sub" ? a - b : a / b;
    if (is_float) {
      f.push_back(static_cast<float>(r));
    } else {
      // Integer quotients round toward zero: -7 / 2 is -3.5 here and becomes -3.
      if (op == "Div") r = std::trunc(r);
      i.push_back(static_cast<std::int64_t>(r));
    }
  }
  g.add_const(node.outputs.at(0), shape, is_float, std::move(f), std::move(i));
  return {};
}

}  // namespace dovrin::audio::dfn
