#pragma once
// The planner behind StreamGraph::load: the values of the graph while it loads, and one preparer per
// operator that turns a node into values and steps. A node whose inputs are all constant (and cheap)
// is folded into a constant by a folder; any other node gets a dynamic preparer, which allocates the
// node's output buffers and appends the steps that compute them on every run.
//
// Internal to the inference engine; only the files of this folder include it.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/audio/dfn/graph.h"
#include "client/audio/dfn/kernels.h"
#include "client/audio/dfn/onnx.h"

namespace dovrin::audio::dfn {

using Error = std::string;

std::size_t count_of(const Shape& s);
// Row-major strides of a shape, in elements.
Shape strides_of(const Shape& s);
// A possibly negative axis as an index below `rank`.
std::int64_t norm_axis(std::int64_t axis, std::size_t rank);

// A value of the graph. Constants keep their data (float or integer); dynamic values live in a float
// buffer that is either their own or, for pure reshapes, the buffer of the value they alias.
struct Slot {
  Shape shape;
  bool is_const = false;
  bool is_float = true;
  std::vector<float> f;         // constant floats, or the own buffer of a dynamic value
  std::vector<std::int64_t> i;  // constant integers
  float* data = nullptr;        // dynamic (and constant float) data
  // Of a constant, while the graph loads: the per-frame nodes that take it as an input, and how many
  // of them copied it into their steps (packed weights, biases, initial states) and never read it
  // again. A constant every such node copied is released once the graph is loaded.
  int step_readers = 0;
  int copied_by = 0;

  std::size_t count() const { return count_of(shape); }
};

// A node's inputs in order; null for an omitted optional input.
using Inputs = std::vector<Slot*>;

// Integer values of a constant input (shapes, axes, pads, indices); `what` names it in the error.
std::expected<std::vector<std::int64_t>, Error> const_ints(const Slot* s, std::string_view what);
// Input `k` when it is present, else null.
inline Slot* input_or_null(const Inputs& in, std::size_t k) { return k < in.size() ? in[k] : nullptr; }
// Input `k` when it is present and float; the error names it ("input 1 missing").
std::expected<Slot*, Error> float_input(const Inputs& in, std::size_t k);

// The map of a data-movement node (a reshape, transpose, slice, gather, concatenation or pad), from the shapes of its inputs and its constant parameters.
std::expected<MoveMap, Error> plan_move(const OnnxNode& node, const Inputs& in);

// The shape numpy-style broadcasting gives two shapes.
std::expected<Shape, Error> broadcast(const Shape& a, const Shape& b);
// For each element of `out`, the flat index into an operand of shape `s` broadcast to it.
std::vector<std::int32_t> broadcast_index(const Shape& s, const Shape& out);

struct StreamGraph::Impl {
  std::vector<std::unique_ptr<Slot>> slots;
  std::unordered_map<std::string, Slot*> by_name;
  std::vector<std::unique_ptr<Step>> steps;
  std::vector<std::string> inputs, outputs;

  Slot* find(const std::string& name) const;
  Slot* add(const std::string& name, std::unique_ptr<Slot> slot);
  // A dynamic float value with its own buffer.
  Slot* add_dynamic(const std::string& name, Shape shape);
  // A dynamic value sharing the buffer `data` (a reshape of it, or a second name for it).
  Slot* add_alias(const std::string& name, Shape shape, float* data);
  Slot* add_const(const std::string& name, Shape shape, bool is_float, std::vector<float> f,
                  std::vector<std::int64_t> i);
  // Appends a step and returns it for its fields to be filled.
  template <typename S>
  S& add_step() {
    auto step = std::make_unique<S>();
    S& raw = *step;
    steps.push_back(std::move(step));
    return raw;
  }

  // Folds or prepares one node; the error says why it cannot be.
  std::expected<void, Error> prepare(const OnnxNode& node);
  // Releases the data of every constant that only nodes which copied it read (see Slot::copied_by);
  // graph outputs keep theirs.
  void release_copied_constants();
};

using Graph = StreamGraph::Impl;
using Preparer = std::expected<void, Error> (*)(Graph& g, const OnnxNode& node, const Inputs& in);

// What the planner does with one operator.
struct Operator {
  std::string_view op;
  Preparer fold = nullptr;     // folds it on constant inputs; null: it always runs per frame
  Preparer prepare = nullptr;  // prepares it on per-frame inputs; null: it only folds
  bool always_fold = false;    // folded whatever its inputs (it reads no input values)
};

// The entry of `op`, or null when the operator is unknown.
const Operator* find_operator(std::string_view op);

// The folders (folds.cpp).
std::expected<void, Error> fold_constant(Graph& g, const OnnxNode& node, const Inputs& in);
std::expected<void, Error> fold_shape(Graph& g, const OnnxNode& node, const Inputs& in);
std::expected<void, Error> fold_constant_of_shape(Graph& g, const OnnxNode& node, const Inputs& in);
std::expected<void, Error> fold_move(Graph& g, const OnnxNode& node, const Inputs& in);
std::expected<void, Error> fold_arithmetic(Graph& g, const OnnxNode& node, const Inputs& in);

}  // namespace dovrin::audio::dfn
