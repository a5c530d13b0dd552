#pragma once
// The member tables of the `Command` variants that carry fields, and of the `ConnectParams` a connect
// holds, in declaration order. The log text (`Command::text`) and the probes' forms are both built from
// these tables, so a field added to a command appears in each of them. A command without fields has
// no table.
//
// The log text writes a field `name: value`; a secret (`secret(...)`) by its length, `<6 bytes>`, as
// `members::render` does (the device choice and the suppression mode have tables for that here). A
// command whose one field is a nested command is written `Name(nested text)`; one whose one field is a
// record with a table is written with that record's fields as its own.

#include <string>
#include <tuple>

#include "appcore/state/command.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::proto::members {

template <>
struct Table<audio::DeviceChoice> : RecordNamesOf<audio::DeviceChoice> {
  using T = audio::DeviceChoice;
  static constexpr auto fields =
      std::tuple{optional("input", &T::input), optional("output", &T::output), defaulted("aec", &T::aec)};
};

// "Off", "Light", "Strong { atten_lim_db: 12.5 }".
template <>
struct Rendering<audio::NsMode> {
  static void render(std::string& out, const audio::NsMode& mode) { out += mode.debug(); }
};

template <>
struct Table<appcore::ConnectParams> : RecordNamesOf<appcore::ConnectParams> {
  using T = appcore::ConnectParams;
  static constexpr auto fields = std::tuple{
      always("server", &T::server),   always("name", &T::name),       secret("token", &T::token),
      always("devices", &T::devices), always("channel", &T::channel), always("vad_threshold_db", &T::vad_threshold_db),
      always("ns", &T::ns),           always("muted", &T::muted),     always("open", &T::open)};
};

using appcore::Command;
template <typename C>
using CommandNames = KindNamesOf<"Command", C>;

template <>
struct Table<Command::Connect> : CommandNames<Command::Connect> {
  static constexpr auto fields = std::tuple{always("params", &Command::Connect::params)};
};

template <>
struct Table<Command::Session> : CommandNames<Command::Session> {
  static constexpr auto fields = std::tuple{always("cmd", &Command::Session::cmd)};
};

template <>
struct Table<Command::Upload> : CommandNames<Command::Upload> {
  using T = Command::Upload;
  static constexpr auto fields =
      std::tuple{always("name", &T::name), always("mime", &T::mime), always("bytes", &T::bytes), always("key", &T::key),
                 always("channel_id", &T::channel_id)};
};

template <>
struct Table<Command::Download> : CommandNames<Command::Download> {
  static constexpr auto fields = std::tuple{always("file_id", &Command::Download::file_id)};
};

template <>
struct Table<Command::SetAvatarPhoto> : CommandNames<Command::SetAvatarPhoto> {
  static constexpr auto fields =
      std::tuple{always("mime", &Command::SetAvatarPhoto::mime), always("bytes", &Command::SetAvatarPhoto::bytes)};
};

template <>
struct Table<Command::Reveal> : CommandNames<Command::Reveal> {
  static constexpr auto fields = std::tuple{always("path", &Command::Reveal::path)};
};

template <>
struct Table<Command::StartShare> : CommandNames<Command::StartShare> {
  static constexpr auto fields = std::tuple{always("fps", &Command::StartShare::fps)};
};

template <>
struct Table<Command::StartCamera> : CommandNames<Command::StartCamera> {
  using T = Command::StartCamera;
  static constexpr auto fields =
      std::tuple{always("device", &T::device), always("quality", &T::quality), always("user_id", &T::user_id)};
};

}  // namespace dovrin::proto::members

namespace dovrin::appcore::command_fields {

inline constexpr std::tuple<> kNoFields{};

// The fields of variant (or record) V: its table's, none when it has no table.
template <typename V>
constexpr const auto& fields_of() {
  if constexpr (proto::members::HasTable<V>) {
    return proto::members::Table<V>::fields;
  } else {
    return kNoFields;
  }
}

// The member pointers of V's fields, in order, for readers and writers that go by position.
template <typename V>
inline constexpr auto kMembers = std::apply([](const auto&... f) { return std::tuple{f.member...}; }, fields_of<V>());

}  // namespace dovrin::appcore::command_fields
