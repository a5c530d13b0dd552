#pragma once
// A small inference engine that runs an ONNX graph written for whole sequences one time frame at a
// time. The graph's symbolic (time) size is taken as 1; what the graph would carry across frames is
// kept between runs instead:
// - a recurrent layer (GRU) keeps its hidden state;
// - a zero pad in front of the time axis (the causal pad of a time convolution) is filled with the
//   previous frames of its input.
// Everything that depends only on constants and shapes is computed once, when the graph is loaded;
// a run only executes the remaining steps on buffers allocated at load time and never allocates.
// The planner (plan.h, one preparer per operator) turns the nodes into the steps of kernels.h.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::audio::dfn {

class StreamGraph {
 public:
  // Loads a serialized model. The error text says which node could not be prepared and why.
  static std::expected<StreamGraph, std::string> load(std::span<const std::uint8_t> onnx);

  StreamGraph(StreamGraph&&) noexcept;
  StreamGraph& operator=(StreamGraph&&) noexcept;
  ~StreamGraph();

  // The buffer of one frame of a graph input (float), or an empty span when the graph has none of that
  // name. Fill it before `run`.
  std::span<float> input(std::string_view name);
  // One frame of a graph output, valid until the next `run`; empty when the graph has none of that name.
  std::span<const float> output(std::string_view name) const;
  // The shape of a graph input or output with the time size 1; empty when unknown.
  std::vector<std::int64_t> shape(std::string_view name) const;

  // Runs one frame.
  void run();
  // Forgets every carried state: recurrent states and padded history back to their initial values.
  void reset();

  // The number of steps a run executes (for tests and benchmarks).
  std::size_t step_count() const;
  // The bytes of constant data the graph keeps (for tests and benchmarks): the weights and parameters
  // that its steps read in place, not those they copied.
  std::size_t constant_bytes() const;

  struct Impl;

 private:
  explicit StreamGraph(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovrin::audio::dfn
