#pragma once
// The JSON forms of the settings' own enumerations: the noise-suppression choice as "off", "light" or
// "strong", and the notification pause as "off", "manual" or {"until": unix_secs}. Shared by the
// settings file and every tool that reads or writes these values.

#include <array>
#include <string_view>
#include <tuple>

#include "appcore/settings.h"
#include "proto/members.h"

namespace dovrin::proto::members {

template <>
struct StringEnum<appcore::NsKind> {
  static constexpr std::array<std::string_view, 3> names{"off", "light", "strong"};
};

template <>
struct Tagged<appcore::Pause> {
  using Pause = appcore::Pause;
  static constexpr auto variant = &Pause::value;
  static constexpr auto cases = std::tuple{
      unit_case("off", "unit variant Pause::off"),
      value_case("until", &Pause::Until::unix_secs, "struct variant Pause::Until"),
      unit_case("manual", "unit variant Pause::manual"),
  };
};

}  // namespace dovrin::proto::members
