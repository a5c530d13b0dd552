/*
 * Reads and writes the JSON forms of types that need more than the general rules of forms.h:
 * floats, byte buffers, session events and commands, and several audio and connection settings.
 * `read_arg` and `write_arg` choose a `ValueForm` when a type has one, and the forms of composite
 * types call back into them for their fields. Records are objects matched by name, while events
 * and commands are arrays that start with a name. A failed read returns its reason as text, to
 * which an outer form may add the name of the field.
 */
#include "tools/coreprobe/replay/forms.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "appcore/state/command_fields.h"
#include "client/session/command_fields.h"
#include "proto/control.h"
#include "runtime/try.h"
#include "tools/coreprobe/replay/event_rows.h"
#include "tools/coreprobe/replay/rows.h"

namespace dovrin::coreprobe {
namespace {

// The bytes of an event: `len` bytes of value `fill`.
struct BytesSpec {
  std::uint64_t len = 0;
  std::uint8_t fill = 0;
};

// 64 << 20 is 67,108,864 bytes.
constexpr std::uint64_t kMaxBytes = 64u << 20;

}  // namespace
}  // namespace dovrin::coreprobe

namespace dovrin::proto::members {

// A specialisation has to stand in the namespace of its template and before its first use, which
// is why `coreprobe` is closed here and opened again below. `BytesSpec` can still be named because
// its unnamed namespace belongs to this same source file.
template <>
struct Table<coreprobe::BytesSpec> {
  using T = coreprobe::BytesSpec;
  static constexpr std::string_view name = "Bytes";
  static constexpr std::string_view expecting = "struct Bytes";
  static constexpr auto fields = std::tuple{required("len", &T::len), defaulted("fill", &T::fill)};
};

// These names are visible in this source file only. Others reach them through
// `ValueForm<appcore::TransmitMode>`, whose functions are defined here.
template <>
struct StringEnum<appcore::TransmitMode> {
  static constexpr std::array<std::string_view, 3> names{"open", "voiceActivity", "pushToTalk"};
};

}  // namespace dovrin::proto::members

namespace dovrin::coreprobe {
namespace {

// A record's fields by the names of its member table.
template <typename T>
constexpr auto kTableRow = std::apply([](const auto&... f) { return std::tuple{named(f.name, f.member)...}; },
                                      proto::members::Table<T>::fields);

}  // namespace

// JSON numbers cannot express NaN or the infinities, so these come as strings, matched exactly:
// "nan" or "Inf" is an error. On an error `out` is left as it was.
Status read_f32(json::Value& v, float& out) {
  if (v.is_string()) {
    const std::string& s = v.as_string();
    if (s == "NaN") {
      out = std::numeric_limits<float>::quiet_NaN();
    } else if (s == "inf") {
      out = std::numeric_limits<float>::infinity();
    } else if (s == "-inf") {
      out = -std::numeric_limits<float>::infinity();
    } else {
      return std::unexpected("invalid value: " + json::describe(v) + ", expected f32, \"NaN\", \"inf\" or \"-inf\"");
    }
    return {};
  }
  if (!v.is_number()) return std::unexpected("invalid type: " + json::describe(v) + ", expected f32");
  out = members::to_f32(v.as_double());
  return {};
}

// Gives the texts that `read_f32` accepts. Every NaN becomes the same "NaN", so its sign and
// payload bits are not kept.
void write_f32(json::Writer& w, float v) {
  if (std::isnan(v)) {
    w.string("NaN");
  } else if (std::isinf(v)) {
    w.string(v > 0 ? "inf" : "-inf");
  } else {
    w.f32_number(v);
  }
}

Status ValueForm<appcore::Bytes>::read(json::Value& v, appcore::Bytes& out) {
  BytesSpec spec;
  if (auto r = members::read_value(v, spec); !r) return std::unexpected(r.error().message);
  // Checked before the buffer is allocated, so a short JSON text cannot ask for a huge one. A
  // length of exactly `kMaxBytes` still passes.
  if (spec.len > kMaxBytes)
    return std::unexpected(fmt::format("invalid value: len {}, at most {}", spec.len, kMaxBytes));
  // Count, then value: len 3 and fill 7 give 7, 7, 7. A length of 0 gives a pointer to an empty
  // vector, not a null one.
  out = std::make_shared<const std::vector<std::uint8_t>>(spec.len, spec.fill);
  return {};
}

// Keeps only the length and the first byte, so the form is exact only for a buffer of one repeated
// value: 5, 6, 7 is written as len 3, fill 5, and reads back as 5, 5, 5. A null pointer and an
// empty buffer both come out as len 0, fill 0.
void ValueForm<appcore::Bytes>::write(json::Writer& w, const appcore::Bytes& v) {
  BytesSpec spec;
  if (v) {
    spec.len = v->size();
    // `front` on an empty vector is undefined, hence the test.
    spec.fill = v->empty() ? 0 : v->front();
  }
  w.begin_object();
  w.key("len");
  w.unsigned_number(spec.len);
  w.key("fill");
  w.unsigned_number(spec.fill);
  w.end_object();
}

Status ValueForm<appcore::TransmitMode>::read(json::Value& v, appcore::TransmitMode& out) {
  auto r = members::read_value(v, out);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

void ValueForm<appcore::TransmitMode>::write(json::Writer& w, appcore::TransmitMode v) {
  members::write_value(w, v, members::Form::Object);
}

// A server message goes through the wire encoder and is parsed again, so that it lands in the
// array as an object and not as a quoted string. If either step fails, null takes its place and
// the array still has two entries.
void ValueForm<appcore::SessionEvent>::write(json::Writer& w, const appcore::SessionEvent& v) {
  if (const auto* control = v.get_if<appcore::SessionEvent::Control>()) {
    w.begin_array();
    w.string(v.name());
    auto line = proto::control::encode_line(control->msg);
    // A failed encoding is turned into a failed parse result, so the single test below covers
    // both.
    auto value = line ? json::parse(*line) : std::expected<json::Value, json::Error>(std::unexpect);
    if (value) {
      w.value(*value);
    } else {
      w.null();
    }
    w.end_array();
    return;
  }
  write_variant_named(w, v.name(), v.value, kRowOf);
}

Status ValueForm<appcore::SessionEvent>::read(json::Value& v, appcore::SessionEvent& out) {
  if (!v.is_array() || v.as_array().empty() || !v.as_array().front().is_string()) {
    return std::unexpected("invalid session event: " + json::describe(v) + ", expected [name, fields...]");
  }
  auto& items = v.as_array();
  const std::string& name = items.front().as_string();
  if (name == "Control") {
    if (items.size() != 2) return std::unexpected("Control takes 1 field, got " + std::to_string(items.size() - 1));
    // `decode_line` works on text, so the parsed value is first turned back into a string.
    auto msg = proto::control::decode_line(json::to_string(items[1]));
    if (!msg) return std::unexpected(msg.error().text());
    out = appcore::SessionEvent::Control{std::move(*msg)};
    return {};
  }
  out.value = TRY(read_variant_named<appcore::SessionEvent::Variant>(name, items, &appcore::SessionEvent::name_of,
                                                                     kRowOf, "session event"));
  return {};
}

Status ValueForm<audio::NsMode>::read(json::Value& v, audio::NsMode& out) {
  if (!v.is_string()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a string");
  auto mode = TRY(audio::NsMode::parse(v.as_string()));
  out = mode;
  return {};
}

void ValueForm<audio::NsMode>::write(json::Writer& w, const audio::NsMode& v) { w.string(v.text()); }

// Tries the values from 0 up to `kCueCount`, which relies on the cues being numbered from 0
// without gaps. The name must match exactly; a value that is not a string ends in the same error
// as an unknown name.
Status ValueForm<audio::Cue>::read(json::Value& v, audio::Cue& out) {
  if (v.is_string()) {
    for (std::size_t i = 0; i < audio::kCueCount; ++i) {
      if (audio::cue_name(static_cast<audio::Cue>(i)) == v.as_string()) {
        out = static_cast<audio::Cue>(i);
        return {};
      }
    }
  }
  return std::unexpected("invalid value: " + json::describe(v) + ", expected a cue's name");
}

void ValueForm<audio::Cue>::write(json::Writer& w, audio::Cue v) { w.string(audio::cue_name(v)); }

// The names come from the type's member table, as they do for `ConnectParams` below, so a field
// added to the table is read and written without a change here.
Status ValueForm<audio::DeviceChoice>::read(json::Value& v, audio::DeviceChoice& out) {
  return read_object(v, out, kTableRow<audio::DeviceChoice>);
}

void ValueForm<audio::DeviceChoice>::write(json::Writer& w, const audio::DeviceChoice& v) {
  write_object(w, v, kTableRow<audio::DeviceChoice>);
}

Status ValueForm<appcore::ConnectParams>::read(json::Value& v, appcore::ConnectParams& out) {
  return read_object(v, out, kTableRow<appcore::ConnectParams>);
}

void ValueForm<appcore::ConnectParams>::write(json::Writer& w, const appcore::ConnectParams& v) {
  write_object(w, v, kTableRow<appcore::ConnectParams>);
}

// The alternative is chosen first, then the fields are counted, then read. `out` already holds the
// new command when a count or a field fails, so its content is of no use after an error.
Status ValueForm<session::SessionCmd>::read(json::Value& v, session::SessionCmd& out) {
  if (!v.is_array() || v.as_array().empty() || !v.as_array().front().is_string()) {
    return std::unexpected("invalid session command: " + json::describe(v) + ", expected [name, fields...]");
  }
  auto& items = v.as_array();
  const std::string& name = items.front().as_string();
  // The index is known only at run time, but the alternative's type is needed at compile time. The
  // fold below therefore compares each `I` in turn and stops at the match: for index 2, 0 and 1
  // give false, 2 assigns the fresh command, and later ones are not tried.
  const auto index = session::SessionCmd::index_of(name);
  if (!index) return std::unexpected("unknown session command `" + name + "`");
  // A fresh command of that kind; its fields (named by command_fields.h, the list its writer uses too)
  // are then read in place.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(((I == *index) ? (out.value = std::variant_alternative_t<I, session::SessionCmd::Variant>{}, true)
                          : false) ||
           ...);
  }
  (std::make_index_sequence<session::SessionCmd::kCount>{});
  // The fields belong to the alternative just set, so they can be counted only now. The check also
  // keeps `items[k]` within the array in the loop that follows.
  std::size_t count = 0;
  session::for_each_field(out, [&](std::string_view, const auto&) { ++count; });
  if (count != items.size() - 1) {
    return std::unexpected(fmt::format("{} takes {} field(s), got {}", name, count, items.size() - 1));
  }
  Status status;
  // Raised before use because `items[0]` is the name: the first field is read from `items[1]`.
  std::size_t k = 0;
  session::for_each_field(out, [&](std::string_view field_name, const auto& field) {
    ++k;
    // The callback cannot end the walk, so after a failure the remaining calls do nothing and the
    // first error is the one returned.
    if (!status) return;
    // `out` is ours and not const: the list only hands its fields out read-only.
    auto& target = const_cast<std::remove_cvref_t<decltype(field)>&>(field);
    if (auto s = read_arg(items[k], target); !s) {
      status = std::unexpected(fmt::format("field {} of {}: {}", field_name, name, s.error()));
    }
  });
  return status;
}

// Walks the same field list as the reader, so both agree on the order. A command without fields is
// an array of just its name.
void ValueForm<session::SessionCmd>::write(json::Writer& w, const session::SessionCmd& v) {
  w.begin_array();
  w.string(v.name());
  session::for_each_field(v, [&](std::string_view, const auto& field) { write_arg(w, field); });
  w.end_array();
}

}  // namespace dovrin::coreprobe
