#pragma once
// The JSON forms of single values in a replay: how an event's field is read and how a command's field
// or a piece of state is written.
//
//   read_arg(value, out)    one field of an event, from its JSON value;
//   write_arg(writer, v)    one field of a command or of the state.
//
// The general rules: integers, booleans and strings as JSON; a 32-bit float as a number or as "NaN",
// "inf", "-inf"; an optional as null or its value; a list as an array; records in the wire's object
// form and enumerations in their wire texts (proto's member tables). A type with a form of its own
// specialises `ValueForm<T>` with `static Status read(json::Value&, T&)` and/or
// `static void write(json::Writer&, const T&)`; the rows below are those forms.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "appcore/event.h"
#include "appcore/settings_members.h"
#include "appcore/state/connect_params.h"
#include "client/audio/devices/devices.h"
#include "client/audio/dsp/cues.h"
#include "client/audio/ns/suppressor.h"
#include "client/session/command.h"
#include "proto/json.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "proto/records.h"

// Records of the events that have no wire table of their own, read in the object form.
namespace dovrin::proto::members {

template <>
struct Table<appcore::Joined> : RecordNamesOf<appcore::Joined> {
  using T = appcore::Joined;
  static constexpr auto fields =
      std::tuple{defaulted("channels", &T::channels),       defaulted("users", &T::users),
                 defaulted("server_name", &T::server_name), optional("channel", &T::channel),
                 optional("person_id", &T::person_id),      defaulted("user_id", &T::user_id)};
};

template <>
struct Table<video::CameraInfo> : RecordNamesOf<video::CameraInfo> {
  using T = video::CameraInfo;
  static constexpr auto fields =
      std::tuple{required("id", &T::id), defaulted("name", &T::name), defaulted("built_in", &T::built_in)};
};

// "Chosen", "Cancelled" or {"Failed": "text"}.
template <>
struct Tagged<appcore::SharePick> {
  using T = appcore::SharePick;
  static constexpr auto variant = &T::value;
  static constexpr auto cases = std::tuple{unit_case("Chosen", "unit variant SharePick::Chosen"),
                                           unit_case("Cancelled", "unit variant SharePick::Cancelled"),
                                           value_case("Failed", &T::Failed::error, "struct variant SharePick::Failed")};
};

}  // namespace dovrin::proto::members

namespace dovrin::coreprobe {

namespace json = proto::json;
namespace members = proto::members;

// A failed read: the reason, without position (the caller adds the line).
using Status = std::expected<void, std::string>;

// The own forms of types the general rules do not cover; specialise it for such a type.
template <typename T>
struct ValueForm {};

template <typename T>
Status read_arg(json::Value& v, T& out);
template <typename T>
void write_arg(json::Writer& w, const T& v);

// A 32-bit float: a number, or "NaN", "inf", "-inf".
Status read_f32(json::Value& v, float& out);
// A finite float as a number; otherwise "NaN", "inf" or "-inf".
void write_f32(json::Writer& w, float v);

template <typename T>
Status read_arg(json::Value& v, T& out) {
  if constexpr (requires { ValueForm<T>::read(v, out); }) {
    return ValueForm<T>::read(v, out);
  } else if constexpr (std::is_same_v<T, float>) {
    return read_f32(v, out);
  } else if constexpr (members::IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    auto s = read_arg(v, inner);
    if (s) out = std::move(inner);
    return s;
  } else if constexpr (members::IsVector<T>::value) {
    if (!v.is_array()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a sequence");
    out.clear();
    for (auto& item : v.as_array()) {
      out.emplace_back();
      if (auto s = read_arg(item, out.back()); !s) return s;
    }
    return {};
  } else {
    auto r = members::read_value(v, out);
    if (!r) return std::unexpected(r.error().message);
    return {};
  }
}

template <typename T>
void write_arg(json::Writer& w, const T& v) {
  if constexpr (requires { ValueForm<T>::write(w, v); }) {
    ValueForm<T>::write(w, v);
  } else if constexpr (std::is_same_v<T, float>) {
    write_f32(w, v);
  } else if constexpr (members::IsOptional<T>::value) {
    if (v) {
      write_arg(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (members::IsVector<T>::value) {
    w.begin_array();
    for (const auto& item : v) write_arg(w, item);
    w.end_array();
  } else {
    members::write_value(w, v, members::Form::Object);
  }
}

// One named member of an object written by `write_object`.
template <typename T, typename M>
struct Named {
  std::string_view name;
  M T::*member;
};
template <typename T, typename M>
constexpr Named<T, M> named(std::string_view name, M T::*member) {
  return {name, member};
}

// Writes the named members of `value` into the object being written, in the row's order.
template <typename T, typename... M>
void write_members(json::Writer& w, const T& value, const std::tuple<Named<T, M>...>& row) {
  std::apply([&](const auto&... f) { ((w.key(f.name), write_arg(w, value.*(f.member))), ...); }, row);
}

// Writes `value` as an object of the named members, in the row's order.
template <typename T, typename... M>
void write_object(json::Writer& w, const T& value, const std::tuple<Named<T, M>...>& row) {
  w.begin_object();
  write_members(w, value, row);
  w.end_object();
}

// Reads an object into the named members of `out`; a member not given keeps its value, an unknown one
// is an error.
template <typename T, typename... M>
Status read_object(json::Value& v, T& out, const std::tuple<Named<T, M>...>& row) {
  if (!v.is_object()) return std::unexpected("invalid type: " + json::describe(v) + ", expected a map");
  for (auto& m : v.as_object()) {
    Status status = std::unexpected("unknown field `" + m.name + "`");
    std::apply(
        [&](const auto&... f) {
          (void)((f.name == m.name ? (status = read_arg(m.value, out.*(f.member)), true) : false) || ...);
        },
        row);
    if (!status) return std::unexpected(m.name + ": " + status.error());
  }
  return {};
}

// ---- the own forms ----

// {"len": N, "fill": B}: N bytes of value B (at most 64 MiB).
template <>
struct ValueForm<appcore::Bytes> {
  static Status read(json::Value& v, appcore::Bytes& out);
  static void write(json::Writer& w, const appcore::Bytes& v);
};

// {"ok": V} or {"err": "text"}.
template <typename T>
struct ValueForm<appcore::Outcome<T>> {
  static Status read(json::Value& v, appcore::Outcome<T>& out) {
    if (!v.is_object() || v.as_object().size() != 1) {
      return std::unexpected("invalid outcome: " + json::describe(v) + ", expected {\"ok\": ..} or {\"err\": ..}");
    }
    auto& m = v.as_object().front();
    if (m.name == "err") {
      std::string error;
      if (auto s = read_arg(m.value, error); !s) return s;
      out = std::unexpected(std::move(error));
      return {};
    }
    if (m.name != "ok") return std::unexpected("unknown outcome `" + m.name + "`, expected `ok` or `err`");
    if constexpr (std::is_void_v<T>) {
      out = {};
      return {};
    } else {
      T value{};
      if (auto s = read_arg(m.value, value); !s) return s;
      out = std::move(value);
      return {};
    }
  }
  static void write(json::Writer& w, const appcore::Outcome<T>& v) {
    w.begin_object();
    if (!v) {
      w.key("err");
      w.string(v.error());
    } else if constexpr (std::is_void_v<T>) {
      w.key("ok");
      w.null();
    } else {
      w.key("ok");
      write_arg(w, *v);
    }
    w.end_object();
  }
};

// The invite link as a string.
template <>
struct ValueForm<appcore::InviteUrl> {
  static Status read(json::Value& v, appcore::InviteUrl& out) { return read_arg(v, out.url); }
  static void write(json::Writer& w, const appcore::InviteUrl& v) { write_arg(w, v.url); }
};

// The page's words: "open", "voiceActivity", "pushToTalk".
template <>
struct ValueForm<appcore::TransmitMode> {
  static Status read(json::Value& v, appcore::TransmitMode& out);
  static void write(json::Writer& w, appcore::TransmitMode v);
};

// [session event name, fields...], or ["Control", server message object]. A video frame or report is
// written without its content.
template <>
struct ValueForm<appcore::SessionEvent> {
  static Status read(json::Value& v, appcore::SessionEvent& out);
  static void write(json::Writer& w, const appcore::SessionEvent& v);
};

// "off", "light", "strong" (100 dB) or "strong:DB".
template <>
struct ValueForm<audio::NsMode> {
  static Status read(json::Value& v, audio::NsMode& out);
  static void write(json::Writer& w, const audio::NsMode& v);
};

// The cue's name ("Join", "Mute").
template <>
struct ValueForm<audio::Cue> {
  static Status read(json::Value& v, audio::Cue& out);
  static void write(json::Writer& w, audio::Cue v);
};

// {"input": .., "output": .., "aec": ..}.
template <>
struct ValueForm<audio::DeviceChoice> {
  static Status read(json::Value& v, audio::DeviceChoice& out);
  static void write(json::Writer& w, const audio::DeviceChoice& v);
};

// Every field of the connect command by name; a field not given keeps its default.
template <>
struct ValueForm<appcore::ConnectParams> {
  static Status read(json::Value& v, appcore::ConnectParams& out);
  static void write(json::Writer& w, const appcore::ConnectParams& v);
};

// [command name, fields...].
template <>
struct ValueForm<session::SessionCmd> {
  static Status read(json::Value& v, session::SessionCmd& out);
  static void write(json::Writer& w, const session::SessionCmd& v);
};

}  // namespace dovrin::coreprobe
