#include "tools/coreprobe/replay/forms.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "client/session/command_fields.h"
#include "proto/control.h"
#include "tools/coreprobe/replay/event_rows.h"
#include "tools/coreprobe/replay/rows.h"

namespace dovrin::coreprobe {
namespace {

// The bytes of an event: `len` bytes of value `fill`.
struct BytesSpec {
  std::uint64_t len = 0;
  std::uint8_t fill = 0;
};

constexpr std::uint64_t kMaxBytes = 64u << 20;

}  // namespace
}  // namespace dovrin::coreprobe

namespace dovrin::proto::members {

template <>
struct Table<coreprobe::BytesSpec> {
  using T = coreprobe::BytesSpec;
  static constexpr std::string_view name = "Bytes";
  static constexpr std::string_view expecting = "struct Bytes";
  static constexpr auto fields = std::tuple{required("len", &T::len), defaulted("fill", &T::fill)};
};

template <>
struct StringEnum<appcore::TransmitMode> {
  static constexpr std::array<std::string_view, 3> names{"open", "voiceActivity", "pushToTalk"};
};

}  // namespace dovrin::proto::members

namespace dovrin::coreprobe {
namespace {

// The chat events are the server's messages themselves: read in the message's object form.
template <typename T, typename Base>
struct BaseForm {
  static Status read(json::Value& v, T& out) { return read_arg(v, static_cast<Base&>(out)); }
};

}  // namespace

template <>
struct ValueForm<appcore::SessionEvent::Chat> : BaseForm<appcore::SessionEvent::Chat, proto::control::server::Chat> {};
template <>
struct ValueForm<appcore::SessionEvent::History>
    : BaseForm<appcore::SessionEvent::History, proto::control::server::ChatHistory> {};
template <>
struct ValueForm<appcore::SessionEvent::LinkPreview>
    : BaseForm<appcore::SessionEvent::LinkPreview, proto::control::server::LinkPreview> {};
template <>
struct ValueForm<appcore::SessionEvent::ChatRejected>
    : BaseForm<appcore::SessionEvent::ChatRejected, proto::control::server::ChatRejected> {};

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
  if (spec.len > kMaxBytes)
    return std::unexpected(fmt::format("invalid value: len {}, at most {}", spec.len, kMaxBytes));
  out = std::make_shared<const std::vector<std::uint8_t>>(spec.len, spec.fill);
  return {};
}

void ValueForm<appcore::Bytes>::write(json::Writer& w, const appcore::Bytes& v) {
  BytesSpec spec;
  if (v) {
    spec.len = v->size();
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

Status ValueForm<appcore::SessionEvent>::read(json::Value& v, appcore::SessionEvent& out) {
  if (!v.is_array() || v.as_array().empty() || !v.as_array().front().is_string()) {
    return std::unexpected("invalid session event: " + json::describe(v) + ", expected [name, fields...]");
  }
  auto& items = v.as_array();
  const std::string& name = items.front().as_string();
  if (name == "Control") {
    if (items.size() != 2) return std::unexpected("Control takes 1 field, got " + std::to_string(items.size() - 1));
    auto msg = proto::control::decode_line(json::to_string(items[1]));
    if (!msg) return std::unexpected(msg.error().text());
    out = appcore::SessionEvent::Control{std::move(*msg)};
    return {};
  }
  auto read = read_variant_named<appcore::SessionEvent::Variant>(
      name, items, &appcore::SessionEvent::name_of,
      [](auto* type) -> const auto& { return kSessionEventFields<std::remove_pointer_t<decltype(type)>>; },
      "session event");
  if (!read) return std::unexpected(std::move(read.error()));
  out.value = std::move(*read);
  return {};
}

Status ValueForm<audio::NsMode>::read(json::Value& v, audio::NsMode& out) {
  if (!v.is_string()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a string");
  auto mode = audio::NsMode::parse(v.as_string());
  if (!mode) return std::unexpected(std::move(mode.error()));
  out = *mode;
  return {};
}

void ValueForm<audio::NsMode>::write(json::Writer& w, const audio::NsMode& v) { w.string(v.text()); }

void ValueForm<audio::Cue>::write(json::Writer& w, audio::Cue v) { w.string(audio::cue_name(v)); }

void ValueForm<audio::DeviceChoice>::write(json::Writer& w, const audio::DeviceChoice& v) {
  using T = audio::DeviceChoice;
  write_object(w, v, std::tuple{named("input", &T::input), named("output", &T::output), named("aec", &T::aec)});
}

void ValueForm<appcore::ConnectParams>::write(json::Writer& w, const appcore::ConnectParams& v) {
  using T = appcore::ConnectParams;
  write_object(w, v,
               std::tuple{named("server", &T::server), named("name", &T::name), named("token", &T::token),
                          named("devices", &T::devices), named("channel", &T::channel),
                          named("vad_threshold_db", &T::vad_threshold_db), named("ns", &T::ns),
                          named("muted", &T::muted), named("open", &T::open)});
}

void ValueForm<session::SessionCmd>::write(json::Writer& w, const session::SessionCmd& v) {
  w.begin_array();
  w.string(v.name());
  session::for_each_field(v, [&](std::string_view, const auto& field) { write_arg(w, field); });
  w.end_array();
}

}  // namespace dovrin::coreprobe
