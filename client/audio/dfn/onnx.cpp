/*
 * Reads the bytes of an ONNX model into an OnnxGraph with a small protocol-buffer reader of its
 * own. Control follows the nesting of the messages: parse_onnx walks the model, read_graph the
 * graph, and further read functions the nodes, attributes, tensors and value descriptions, with
 * each_field handing every field to a switch on its number. Byte ranges stay views into the
 * caller's buffer while a message is read, but names and data are copied out, so the finished
 * graph does not need that buffer. The first error ends the parse and gathers context on its way
 * up.
 */
#include "client/audio/dfn/onnx.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "runtime/try.h"

namespace dovrin::audio::dfn {

// A tensor without dimensions is a scalar and counts 1. A negative size counts as 0, so it cannot
// wrap to a huge unsigned number.
std::size_t OnnxTensor::count() const {
  std::size_t n = 1;
  for (std::int64_t d : dims) n *= static_cast<std::size_t>(std::max<std::int64_t>(d, 0));
  return n;
}

const OnnxAttribute* OnnxNode::attr(std::string_view attr_name) const {
  for (const auto& a : attributes) {
    if (a.name == attr_name) return &a;
  }
  return nullptr;
}

// The fallback stands in only for a missing attribute; one that is present gives its integer field
// whatever kind of attribute it is.
std::int64_t OnnxNode::attr_i(std::string_view attr_name, std::int64_t fallback) const {
  const OnnxAttribute* a = attr(attr_name);
  return a ? a->i : fallback;
}

// A missing attribute and an empty list look the same to the caller.
std::vector<std::int64_t> OnnxNode::attr_ints(std::string_view attr_name) const {
  const OnnxAttribute* a = attr(attr_name);
  return a ? a->ints : std::vector<std::int64_t>{};
}

namespace {

using Error = std::string;

// Wire types of the protocol-buffer encoding.
enum Wire : std::uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

// One field as read: its number, wire type and either a scalar or a byte range.
struct Field {
  // `scalar` is set for varint and fixed-width fields, `bytes` for length-delimited ones; the
  // other keeps its zero or empty default. `bytes` points into the buffer being read and owns
  // nothing.
  std::uint32_t number = 0;
  std::uint32_t wire = 0;
  std::uint64_t scalar = 0;
  std::span<const std::uint8_t> bytes;
};

// A forward-only cursor over a byte range it does not own. Each read checks what is left before it
// touches or passes a byte, so p_ does not go beyond end_.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool done() const { return p_ >= end_; }

  std::expected<std::uint64_t, Error> varint() {
    std::uint64_t v = 0;
    // Seven bits per byte, lowest group first, and a clear top bit ends the number: AC 02 is 44 +
    // (2 << 7) = 300. The shifts run from 0 to 63, which allows ten bytes, enough for 64 bits.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ >= end_) return std::unexpected("truncated varint");
      const std::uint8_t b = *p_++;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
    }
    return std::unexpected("varint longer than 10 bytes");
  }

  std::expected<Field, Error> next() {
    // The key holds the field number above three bits of wire type: 0x3A is 58, so field 7 with
    // wire type 2.
    const std::uint64_t key = TRY(varint());
    Field f;
    f.number = static_cast<std::uint32_t>(key >> 3);
    f.wire = static_cast<std::uint32_t>(key & 7);
    switch (f.wire) {
      case kVarint: {
        auto v = varint();
        if (!v) return std::unexpected(fmt::format("field {}: {}", f.number, v.error()));
        f.scalar = *v;
        return f;
      }
      case kFixed64:
      case kFixed32: {
        const std::size_t n = f.wire == kFixed64 ? 8 : 4;
        if (static_cast<std::size_t>(end_ - p_) < n)
          return std::unexpected(fmt::format("field {}: truncated", f.number));
        std::uint64_t v = 0;
        std::memcpy(&v, p_, n);  // little-endian host
        p_ += n;
        f.scalar = v;
        return f;
      }
      case kBytes: {
        auto len = varint();
        if (!len) return std::unexpected(fmt::format("field {}: {}", f.number, len.error()));
        // The length is compared with what is left, not added to p_ first, since a huge length
        // could overflow the pointer.
        if (*len > static_cast<std::uint64_t>(end_ - p_)) {
          return std::unexpected(fmt::format("field {}: length past the end", f.number));
        }
        f.bytes = {p_, static_cast<std::size_t>(*len)};
        p_ += *len;
        return f;
      }
      // Without a known wire type the field's length is unknown too, so there is no way to skip it
      // and read on.
      default: return std::unexpected(fmt::format("field {}: unsupported wire type {}", f.number, f.wire));
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Calls `fn` (returning std::expected<void, Error>) with every field of a message.
template <typename Fn>
std::expected<void, Error> each_field(std::span<const std::uint8_t> bytes, Fn&& fn) {
  Reader r(bytes);
  while (!r.done()) {
    const Field f = TRY(r.next());
    TRY(fn(f));
  }
  return {};
}

std::string as_string(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// A fixed 32-bit field arrives as the low half of the scalar; its bits are copied, not converted
// as a number.
float as_float(std::uint64_t bits) {
  const auto u = static_cast<std::uint32_t>(bits);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Repeated int64 fields come packed (one byte range) or one value per field.
std::expected<void, Error> read_ints(const Field& f, std::vector<std::int64_t>& out) {
  // Values are appended in both forms, so a list split over several fields comes together in
  // order. A negative number is encoded as its 64-bit two's complement, and the cast brings the
  // sign back.
  if (f.wire == kVarint) {
    out.push_back(static_cast<std::int64_t>(f.scalar));
    return {};
  }
  if (f.wire != kBytes) return std::unexpected("integer list of the wrong wire type");
  Reader r(f.bytes);
  while (!r.done()) out.push_back(static_cast<std::int64_t>(TRY(r.varint())));
  return {};
}

std::expected<void, Error> read_floats(const Field& f, std::vector<float>& out) {
  if (f.wire == kFixed32) {
    out.push_back(as_float(f.scalar));
    return {};
  }
  if (f.wire != kBytes || f.bytes.size() % 4 != 0) return std::unexpected("float list of the wrong wire type");
  const std::size_t n = f.bytes.size() / 4;
  const std::size_t at = out.size();
  // Grows the list by the packed values and copies them behind those already there. The bytes are
  // taken as they stand, which needs a little-endian host, as in Reader::next.
  out.resize(at + n);
  std::memcpy(out.data() + at, f.bytes.data(), f.bytes.size());
  return {};
}

// ONNX element types the engine reads.
constexpr std::int64_t kFloat = 1, kUint8 = 2, kInt8 = 3, kInt32 = 6, kInt64 = 7, kBool = 9;

// A tensor's fields as they stand in the file: its data may still be raw bytes or a list of integers.
struct TensorFields {
  // The data is interpreted only after the whole message has been read, because the element type
  // and the dimensions it depends on may come in any order. `raw` is a view, so it must be used
  // while the input buffer is alive.
  OnnxTensor tensor;
  std::int64_t type = 0;
  std::span<const std::uint8_t> raw;
  std::vector<std::int64_t> int_data;
};

std::expected<TensorFields, Error> read_tensor_fields(std::span<const std::uint8_t> bytes) {
  TensorFields out;
  OnnxTensor& t = out.tensor;
  TRY(each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    std::expected<void, Error> ok{};
    switch (f.number) {
      case 1: ok = read_ints(f, t.dims); break;
      case 2: out.type = static_cast<std::int64_t>(f.scalar); break;
      case 4: ok = read_floats(f, t.floats); break;
      // 32-bit and 64-bit integer lists share one vector, as both are varints on the wire and end
      // up as 64-bit integers.
      case 5:
      case 7: ok = read_ints(f, out.int_data); break;
      case 8: t.name = as_string(f.bytes); break;
      case 9: out.raw = f.bytes; break;
      case 13:
      case 14:
        // Field 14 says where the data lives, and 0 means inside this message. Any other value, or
        // an entry of field 13, points to a separate file.
        if (f.number == 14 && f.scalar == 0) break;
        return std::unexpected("external tensor data is not supported");
      // Fields the engine has no use for are passed over; the reader has already stepped past
      // them.
      default: break;
    }
    if (!ok) return std::unexpected(fmt::format("field {}: {}", f.number, ok.error()));
    return {};
  }));
  return out;
}

std::unexpected<Error> tensor_error(const OnnxTensor& t, std::string_view what) {
  return std::unexpected(fmt::format("tensor \"{}\": {}", t.name, what));
}

// The bytes one element of an integer type takes in raw data; 0 for a type the engine does not read.
std::size_t element_width(std::int64_t type) {
  switch (type) {
    case kInt64: return 8;
    case kInt32: return 4;
    case kInt8:
    case kUint8:
    case kBool: return 1;
    default: return 0;
  }
}

// Raw bytes take precedence over the float list. Either must match the shape exactly, so a tensor
// with a size of 0 may come with no data at all, while a scalar needs one value.
std::expected<OnnxTensor, Error> float_tensor(TensorFields&& f) {
  OnnxTensor& t = f.tensor;
  const std::size_t n = t.count();
  t.is_float = true;
  if (!f.raw.empty()) {
    if (f.raw.size() != n * 4) return tensor_error(t, "raw data size does not match its shape");
    t.floats.resize(n);
    std::memcpy(t.floats.data(), f.raw.data(), f.raw.size());
  } else if (t.floats.size() != n) {
    return tensor_error(t, "float data size does not match its shape");
  }
  // `t` is a reference into `f`, so without the move the whole tensor would be copied.
  return std::move(t);
}

// Every integer type, and bool, is widened to 64 bits, so users of the tensor need not know how it
// was stored.
std::expected<OnnxTensor, Error> integer_tensor(TensorFields&& f) {
  OnnxTensor& t = f.tensor;
  const std::size_t n = t.count();
  t.is_float = false;
  const std::size_t width = element_width(f.type);
  if (width == 0) return tensor_error(t, fmt::format("element type {} is not supported", f.type));
  if (f.raw.empty()) {
    if (f.int_data.size() != n) return tensor_error(t, "integer data size does not match its shape");
    t.ints = std::move(f.int_data);
    return std::move(t);
  }
  if (f.raw.size() != n * width) return tensor_error(t, "raw data size does not match its shape");
  t.ints.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* at = f.raw.data() + k * width;
    // The elements are copied bytewise because raw data may start at any address, aligned or not.
    if (width == 8) {
      std::memcpy(&t.ints[k], at, 8);
    } else if (width == 4) {
      std::int32_t v;
      std::memcpy(&v, at, 4);
      t.ints[k] = v;
    } else {
      // The sign matters for a single byte: FF becomes -1 as int8 and 255 as uint8.
      t.ints[k] = f.type == kInt8 ? static_cast<std::int8_t>(*at) : *at;
    }
  }
  return std::move(t);
}

std::expected<OnnxTensor, Error> read_tensor(std::span<const std::uint8_t> bytes) {
  TensorFields fields = TRY(read_tensor_fields(bytes));
  // Everything but 32-bit float goes to the integer path, which refuses the types it has no width
  // for. That includes a tensor without a type, whose type is still 0.
  if (fields.type == kFloat) return float_tensor(std::move(fields));
  return integer_tensor(std::move(fields));
}

std::expected<OnnxAttribute, Error> read_attribute(std::span<const std::uint8_t> bytes) {
  OnnxAttribute a;
  auto ok = each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    switch (f.number) {
      case 1: a.name = as_string(f.bytes); break;
      case 2: a.f = as_float(f.scalar); break;
      case 3: a.i = static_cast<std::int64_t>(f.scalar); break;
      case 4: a.s = as_string(f.bytes); break;
      // The lambda returns early if the tensor is bad, and the attribute's name is then put in
      // front of the message below.
      case 5: a.t.push_back(TRY(read_tensor(f.bytes))); break;
      case 7: return read_floats(f, a.floats);
      case 8: return read_ints(f, a.ints);
      default: break;
    }
    return {};
  });
  // The name is known here only if its field came before the one that failed; otherwise it is
  // empty in the message.
  if (!ok) return std::unexpected(fmt::format("attribute \"{}\": {}", a.name, ok.error()));
  return a;
}

std::expected<OnnxNode, Error> read_node(std::span<const std::uint8_t> bytes) {
  OnnxNode n;
  TRY(each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    switch (f.number) {
      // Inputs keep their position: an omitted optional input has an empty name but still takes a
      // place, so the ones behind it do not move up.
      case 1: n.inputs.push_back(as_string(f.bytes)); break;
      case 2: n.outputs.push_back(as_string(f.bytes)); break;
      case 3: n.name = as_string(f.bytes); break;
      case 4: n.op_type = as_string(f.bytes); break;
      case 5: n.attributes.push_back(TRY(read_attribute(f.bytes))); break;
      case 7:
        // An operator from another domain could share a name with a standard one and mean
        // something else, so it is refused instead of being matched by name.
        if (!f.bytes.empty())
          return std::unexpected(fmt::format("operator domain \"{}\" is not supported", as_string(f.bytes)));
        break;
      default: break;
    }
    return {};
  }));
  return n;
}

struct ValueInfo {
  std::string name;
  std::vector<std::int64_t> dims;  // -1 for a symbolic size
};

// Calls `fn` with every length-delimited field `number` inside `bytes`.
template <typename Fn>
std::expected<void, Error> each_message(std::span<const std::uint8_t> bytes, std::uint32_t number, Fn&& fn) {
  return each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == number && f.wire == kBytes) return fn(f.bytes);
    return {};
  });
}

// A ValueInfoProto: its name and, for a tensor type, its dimensions.
std::expected<ValueInfo, Error> read_value_info(std::span<const std::uint8_t> bytes) {
  ValueInfo v;
  TRY(each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == 1) v.name = as_string(f.bytes);
    if (f.number != 2 || f.wire != kBytes) return {};
    // TypeProto.tensor_type (1) -> TensorShapeProto shape (2) -> dim (1) -> dim_value (1) | dim_param (2)
    return each_message(f.bytes, 1, [&](auto tensor_type) {
      return each_message(tensor_type, 2, [&](auto shape) {
        return each_message(shape, 1, [&](auto dim) {
          // Stays -1 unless the dimension carries a number, so a named or missing size still takes
          // its place: [1, T, 96] is read as {1, -1, 96}.
          std::int64_t value = -1;
          auto read = each_field(dim, [&](const Field& d) -> std::expected<void, Error> {
            if (d.number == 1 && d.wire == kVarint) value = static_cast<std::int64_t>(d.scalar);
            return {};
          });
          v.dims.push_back(value);
          return read;
        });
      });
    });
  }));
  return v;
}

std::expected<void, Error> read_graph(std::span<const std::uint8_t> bytes, OnnxGraph& g) {
  // Inputs are held back until the whole graph has been read, since they can be sorted out only
  // once all initializers are known.
  std::vector<ValueInfo> inputs;
  auto ok = each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    switch (f.number) {
      case 1: {
        auto n = read_node(f.bytes);
        // The number of nodes read so far is the index of the failing one, which identifies it
        // even when it has no name.
        if (!n) return std::unexpected(fmt::format("node {}: {}", g.nodes.size(), n.error()));
        g.nodes.push_back(std::move(*n));
        break;
      }
      case 5: {
        auto t = read_tensor(f.bytes);
        if (!t) return std::unexpected(fmt::format("initializer {}: {}", g.initializers.size(), t.error()));
        g.initializers.push_back(std::move(*t));
        break;
      }
      case 11:
      case 12: {
        auto info = read_value_info(f.bytes);
        if (!info)
          return std::unexpected(fmt::format("graph {}: {}", f.number == 11 ? "input" : "output", info.error()));
        if (f.number == 11) {
          inputs.push_back(std::move(*info));
        } else {
          g.outputs.push_back(std::move(info->name));
        }
        break;
      }
      default: break;
    }
    return {};
  });
  if (!ok) return std::unexpected(fmt::format("graph: {}", ok.error()));
  std::unordered_set<std::string> init_names;
  for (const auto& t : g.initializers) init_names.insert(t.name);
  for (auto& info : inputs) {
    // A model may list its weights among the graph inputs as well. Those already have a value, so
    // only the inputs a caller must supply are kept. Names and dimensions are added together, so
    // that entry k of one belongs to entry k of the other.
    if (init_names.contains(info.name)) continue;
    g.inputs.push_back(std::move(info.name));
    g.input_dims.push_back(std::move(info.dims));
  }
  return {};
}

}  // namespace

std::expected<OnnxGraph, std::string> parse_onnx(std::span<const std::uint8_t> bytes) {
  OnnxGraph g;
  bool have_graph = false;
  auto ok = each_field(bytes, [&](const Field& f) -> std::expected<void, Error> {
    if (f.number == 7 && f.wire == kBytes) {
      // Set before the graph is read, so that an error inside it, which already starts with
      // "graph:", is not given the "model:" prefix as well.
      have_graph = true;
      return read_graph(f.bytes, g);
    }
    if (f.number == 8 && f.wire == kBytes) {
      std::string domain;
      std::int64_t version = 0;
      auto op = each_field(f.bytes, [&](const Field& of) -> std::expected<void, Error> {
        if (of.number == 1) domain = as_string(of.bytes);
        if (of.number == 2) version = static_cast<std::int64_t>(of.scalar);
        return {};
      });
      if (!op) return std::unexpected(fmt::format("opset: {}", op.error()));
      // A model may import several operator sets; only the version of the standard one, named by
      // an empty domain or "ai.onnx", is kept.
      if (domain.empty() || domain == "ai.onnx") g.opset = version;
    }
    return {};
  });
  if (!ok) return std::unexpected(have_graph ? ok.error() : fmt::format("model: {}", ok.error()));
  // Empty input has no fields and so parses without an error; it is refused here.
  if (!have_graph) return std::unexpected("model: no graph");
  return g;
}

}  // namespace dovrin::audio::dfn
