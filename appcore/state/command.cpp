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

using command_fields::Field;

// Appends one field of `record` to `f` by its form in the table.
template <typename T, typename M>
void append_field(session::FieldText& f, const T& record, const Field<T, M>& field) {
  const M& value = record.*(field.member);
  using command_fields::Form;
  if constexpr (std::is_same_v<M, Bytes>) {
    f.raw(field.name, fmt::format("<{} bytes>", value ? value->size() : 0));
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (field.form == Form::Secret) {
      f.raw(field.name, fmt::format("<{} bytes>", value.size()));
    } else {
      f(field.name, value);
    }
  } else {
    f(field.name, value);
  }
}

template <typename T, typename Table>
void append_fields(std::string& out, const T& record, const Table& table) {
  session::FieldText f(out);
  std::apply([&](const auto&... field) { (append_field(f, record, field), ...); }, table);
}

}  // namespace

std::string_view Command::name_of(std::size_t index) { return index < kCount ? kNames[index] : std::string_view{}; }

std::string Command::text() const {
  std::string out(name());
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        using command_fields::Form;
        constexpr const auto& table = command_fields::kFields<T>;
        constexpr Form form = command_fields::single_form<T>();
        if constexpr (form == Form::Wrapped) {
          out += '(';
          out += (c.*(std::get<0>(table).member)).text();
          out += ')';
        } else if constexpr (form == Form::Inlined) {
          const auto& record = c.*(std::get<0>(table).member);
          append_fields(out, record, command_fields::kRecordFields<std::decay_t<decltype(record)>>);
        } else {
          append_fields(out, c, table);
        }
      },
      value);
  return out;
}

}  // namespace dovrin::appcore
