#include "appcore/state/command.h"

#include <array>

#include <fmt/format.h>

#include "appcore/state/command_fields.h"
#include "client/session/field_text.h"

namespace dovrin::appcore {
namespace {

constexpr std::array<std::string_view, Command::kCount> kNames = {
    "Connect",    "StopSession",    "Session",        "SaveSettings",           "ListDevices",
    "Upload",     "Download",       "SetAvatarPhoto", "RemoveAvatarPhoto",      "Reveal",
    "PickShare",  "StartShare",     "StopShare",      "ShareKeyframe",          "StartCamera",
    "StopCamera", "CameraKeyframe", "ListCameras",    "RequestCameraPermission"};

using proto::members::Field;

// Appends one field of `record` to `f`: bytes and secrets by their length, the rest by value.
template <typename T, typename M>
void append_field(session::FieldText& f, const T& record, const Field<T, M>& field) {
  f(field.name, record.*(field.member));
}
template <typename T>
void append_field(session::FieldText& f, const T& record, const Field<T, Bytes>& field) {
  const Bytes& value = record.*(field.member);
  f.raw(field.name, fmt::format("<{} bytes>", value ? value->size() : 0));
}
template <typename T>
void append_field(session::FieldText& f, const T& record, const proto::members::SecretField<T, std::string>& field) {
  f.raw(field.name, fmt::format("<{} bytes>", (record.*(field.member)).size()));
}

template <typename T>
void append_fields(std::string& out, const T& record) {
  session::FieldText f(out);
  std::apply([&](const auto&... field) { (append_field(f, record, field), ...); }, command_fields::fields_of<T>());
}

// A variant's one field that is a nested command, written `Name(text)`.
template <typename M>
concept NestedCommand = requires(const M& m) {
  m.text();
};

template <typename T>
void append_variant(std::string& out, const T& c) {
  constexpr const auto& table = command_fields::fields_of<T>();
  if constexpr (std::tuple_size_v<std::remove_cvref_t<decltype(table)>> != 1) {
    append_fields(out, c);
  } else {
    const auto& only = c.*(std::get<0>(table).member);
    using M = std::remove_cvref_t<decltype(only)>;
    if constexpr (NestedCommand<M>) {
      out += '(';
      out += only.text();
      out += ')';
    } else if constexpr (proto::members::HasTable<M>) {
      append_fields(out, only);  // a record's fields, written as the command's own
    } else {
      append_fields(out, c);
    }
  }
}

}  // namespace

std::string_view Command::name_of(std::size_t index) { return index < kCount ? kNames[index] : std::string_view{}; }

std::string Command::text() const {
  std::string out(name());
  std::visit([&](const auto& c) { append_variant(out, c); }, value);
  return out;
}

}  // namespace dovrin::appcore
