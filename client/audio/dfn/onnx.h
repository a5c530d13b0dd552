#pragma once
// A small reader for the subset of the ONNX model format the suppression engine needs: the graph's
// nodes with their attributes, the initializers, and the names of the graph's inputs and outputs.
// Only float32 and int64 tensors are kept (int32 and bool tensors are widened to int64).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace dovrin::audio::dfn {

struct OnnxTensor {
  std::string name;
  std::vector<std::int64_t> dims;
  bool is_float = true;
  std::vector<float> floats;       // when is_float
  std::vector<std::int64_t> ints;  // otherwise

  std::size_t count() const;
};

struct OnnxAttribute {
  std::string name;
  float f = 0.0f;
  std::int64_t i = 0;
  std::string s;
  std::vector<OnnxTensor> t;  // zero or one tensor
  std::vector<float> floats;
  std::vector<std::int64_t> ints;
};

struct OnnxNode {
  std::string name;
  std::string op_type;
  std::vector<std::string> inputs;  // an empty name marks an omitted optional input
  std::vector<std::string> outputs;
  std::vector<OnnxAttribute> attributes;

  // The attribute with this name, or null.
  const OnnxAttribute* attr(std::string_view attr_name) const;
  std::int64_t attr_i(std::string_view attr_name, std::int64_t fallback) const;
  std::vector<std::int64_t> attr_ints(std::string_view attr_name) const;
};

struct OnnxGraph {
  std::int64_t opset = 0;
  std::vector<OnnxNode> nodes;
  std::vector<OnnxTensor> initializers;
  std::vector<std::string> inputs;                    // graph inputs that are not initializers
  std::vector<std::vector<std::int64_t>> input_dims;  // per input; -1 for a named (symbolic) size
  std::vector<std::string> outputs;
};

// Parses a serialized model. The error text names what was being read when the bytes ran out or did
// not make sense ("node 12 (Conv): attribute: field 5: length past the end").
std::expected<OnnxGraph, std::string> parse_onnx(std::span<const std::uint8_t> bytes);

}  // namespace dovrin::audio::dfn
