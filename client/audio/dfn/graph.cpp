/*
 * Turns an ONNX model into named slots and a list of steps, then runs those steps once per frame.
 * Loading adds the initializers and input buffers first and then prepares the nodes in their
 * listed order, each finding its inputs by name and either folding into a constant or going to its
 * operator's preparer. Steps work on slot buffers through raw pointers, so a buffer a step uses
 * must stay in place for the graph's life.
 */
#include "client/audio/dfn/graph.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/audio/dfn/onnx.h"
#include "client/audio/dfn/plan.h"
#include "runtime/try.h"

namespace dovrin::audio::dfn {

// An empty shape is a scalar and counts 1; a zero size makes the count 0. Sizes must not be
// negative, as the cast would wrap them to huge values.
std::size_t count_of(const Shape& s) {
  std::size_t n = 1;
  for (std::int64_t d : s) n *= static_cast<std::size_t>(d);
  return n;
}

// Row-major strides, counted in elements: {2,3,4} gives {12,4,1}.
Shape strides_of(const Shape& s) {
  Shape st(s.size(), 1);
  for (std::size_t k = s.size(); k-- > 1;) st[k - 1] = st[k] * s[k];
  return st;
}

// With rank 4, axis -1 becomes 3. The range is not checked, so the caller has to make sure the
// axis exists.
std::int64_t norm_axis(std::int64_t axis, std::size_t rank) {
  return axis < 0 ? axis + static_cast<std::int64_t>(rank) : axis;
}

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

std::expected<Slot*, Error> float_input(const Inputs& in, std::size_t k) {
  Slot* s = input_or_null(in, k);
  if (!s) return std::unexpected(fmt::format("input {} missing", k));
  if (!s->is_float) return std::unexpected(fmt::format("input {} is not float", k));
  return s;
}

// Shapes are aligned at their last dimension and missing leading ones count as 1: {4,1,3} with
// {2,3} gives {4,2,3}.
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

// Needs s to broadcast to out, with no higher rank. A dimension of size 1 adds nothing to the
// offset, so its element repeats: s = {2,1} and out = {2,3} give 0,0,0,1,1,1.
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
    // Counts `at` up like an odometer: the last dimension moves fastest, and one that reaches its
    // size returns to 0 and carries into the one before.
    for (std::size_t d = rank; d-- > 0;) {
      if (++at[d] < out[d]) break;
      at[d] = 0;
    }
  }
  return idx;
}

Slot* StreamGraph::Impl::find(const std::string& name) const {
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// The slot list owns the slot and the name map only points to it. A repeated name leads to the
// newer slot, while the older one stays alive for whoever already holds its pointer.
Slot* StreamGraph::Impl::add(const std::string& name, std::unique_ptr<Slot> slot) {
  Slot* raw = slot.get();
  slots.push_back(std::move(slot));
  by_name[name] = raw;
  return raw;
}

Slot* StreamGraph::Impl::add_dynamic(const std::string& name, Shape shape) {
  auto s = std::make_unique<Slot>();
  s->shape = std::move(shape);
  s->f.assign(count_of(s->shape), 0.0f);
  // Taken after the buffer has its final size; resizing f later would leave this pointer dangling.
  s->data = s->f.data();
  return add(name, std::move(s));
}

// Borrows the buffer and leaves f empty, so the memory behind data must live as long as the slot.
Slot* StreamGraph::Impl::add_alias(const std::string& name, Shape shape, float* data) {
  auto s = std::make_unique<Slot>();
  s->shape = std::move(shape);
  s->data = data;
  return add(name, std::move(s));
}

Slot* StreamGraph::Impl::add_const(const std::string& name, Shape shape, bool is_float, std::vector<float> f,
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

std::expected<void, Error> StreamGraph::Impl::prepare(const OnnxNode& node) {
  Inputs in;
  bool all_const = true;
  for (const auto& name : node.inputs) {
    if (name.empty()) {
      // An omitted optional input keeps its place as null, so later inputs stay at their
      // positions. It does not stop the node from being folded.
      in.push_back(nullptr);
      continue;
    }
    Slot* s = find(name);
    if (!s) return std::unexpected(fmt::format("unknown input \"{}\"", name));
    all_const = all_const && s->is_const;
    in.push_back(s);
  }
  const Operator* op = find_operator(node.op_type);
  // An unknown operator on constants is reported as one on constants.
  const bool folded = op ? op->always_fold || (all_const && op->fold) : all_const;
  if (folded) {
    if (!op) return std::unexpected(fmt::format("operator {} on constants is not supported", node.op_type));
    return op->fold(*this, node, in);
  }
  // A node that runs per frame needs a float first input; this is checked before the operator
  // itself.
  TRY(float_input(in, 0));
  if (!op || !op->prepare) return std::unexpected(fmt::format("operator {} is not supported", node.op_type));
  auto prepared = op->prepare(*this, node, in);
  for (Slot* s : in) {
    // Counted once per input position. release_copied_constants compares this with copied_by to
    // learn whether some step still reads the constant in place.
    if (s && s->is_const) ++s->step_readers;
  }
  return prepared;
}

void StreamGraph::Impl::release_copied_constants() {
  for (auto& s : slots) {
    // With two readers and one copy the weights stay, because the other step still reads them. A
    // constant that no step reads is kept too.
    if (!s->is_const || !s->is_float || s->step_readers == 0 || s->copied_by < s->step_readers) continue;
    if (std::any_of(outputs.begin(), outputs.end(), [&](const std::string& n) { return find(n) == s.get(); })) continue;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<float>().swap(s->f);
    s->data = nullptr;
  }
}

std::size_t StreamGraph::constant_bytes() const {
  std::size_t n = 0;
  for (const auto& s : impl_->slots) {
    if (s->is_const) n += s->f.size() * sizeof(float) + s->i.size() * sizeof(std::int64_t);
  }
  return n;
}

std::expected<StreamGraph, std::string> StreamGraph::load(std::span<const std::uint8_t> onnx) {
  auto graph = TRY(parse_onnx(onnx));
  if (graph.opset > 13) return std::unexpected(fmt::format("opset {} is not supported", graph.opset));
  auto impl = std::make_unique<Impl>();
  for (auto& t : graph.initializers) {
    impl->add_const(t.name, t.dims, t.is_float, std::move(t.floats), std::move(t.ints));
  }
  for (std::size_t k = 0; k < graph.inputs.size(); ++k) {
    Shape s = graph.input_dims[k];
    for (auto& d : s) {
      if (d < 0) d = 1;  // the symbolic time size: one frame
    }
    impl->add_dynamic(graph.inputs[k], s);
    impl->inputs.push_back(graph.inputs[k]);
  }
  for (std::size_t k = 0; k < graph.nodes.size(); ++k) {
    const OnnxNode& node = graph.nodes[k];
    auto ok = impl->prepare(node);
    if (!ok) return std::unexpected(fmt::format("node {} ({} \"{}\"): {}", k, node.op_type, node.name, ok.error()));
  }
  for (const auto& name : graph.outputs) {
    Slot* s = impl->find(name);
    if (!s) return std::unexpected(fmt::format("graph output \"{}\" is never computed", name));
    if (!s->is_float) return std::unexpected(fmt::format("graph output \"{}\" is not float", name));
    impl->outputs.push_back(name);
  }
  // The weights the steps packed for themselves would otherwise be held twice for the graph's life.
  impl->release_copied_constants();
  return StreamGraph(std::move(impl));
}

// These are defined here, where Impl is complete, because unique_ptr needs that to delete it. A
// move hands over the same Impl, so pointers into its slots stay valid.
StreamGraph::StreamGraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamGraph::StreamGraph(StreamGraph&&) noexcept = default;
StreamGraph& StreamGraph::operator=(StreamGraph&&) noexcept = default;
StreamGraph::~StreamGraph() = default;

std::span<float> StreamGraph::input(std::string_view name) {
  // Searching the input list rather than all slots keeps constants and intermediate results from
  // being handed out for writing.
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
  // Looks among all slots, so intermediate names are answered as well. A scalar also gives an
  // empty shape, just like an unknown name.
  const Slot* s = impl_->find(std::string(name));
  return s ? s->shape : std::vector<std::int64_t>{};
}

void StreamGraph::run() {
  for (auto& step : impl_->steps) step->run();
}

void StreamGraph::reset() {
  // Only the state inside the steps is reset; slot buffers are not cleared here.
  for (auto& step : impl_->steps) step->reset();
}

std::size_t StreamGraph::step_count() const { return impl_->steps.size(); }

}  // namespace dovrin::audio::dfn
