#pragma once
// The enumerated texts of the View: each member holds one of a fixed set of constant texts, kept as an
// enumeration whose values are written as (and compare as) those texts.

#include <array>
#include <cstdint>
#include <string_view>

#include "proto/members.h"

namespace dovrin::view {

// The screen the page shows.
enum class Screen : std::uint8_t { Connect, Main, VoiceTest };
// The connection: not connected, an attempt running, connected, waiting before the next attempt.
enum class ConnKind : std::uint8_t { Idle, Connecting, Connected, Reconnecting };
// When our microphone audio goes out.
enum class Transmit : std::uint8_t { VoiceActivity, PushToTalk, Open };
// The kind of noise suppression.
enum class Ns : std::uint8_t { Off, Light, Strong };
// Our microphone as the voice session reports it.
enum class Mic : std::uint8_t { Closed, Open, Failed };
// The quality of a camera's video.
enum class Quality : std::uint8_t { Sd, Hd };
// Echo cancellation: off; impossible because the chosen devices are not the defaults; working; missing.
enum class Aec : std::uint8_t { Off, NotDefaultDevices, Active, Unavailable };
// The phase of the voice test.
enum class TestPhase : std::uint8_t { Idle, Recording, Processing, Listening, Revealed, Failed };
// Our screen share: off; the picker is open; waiting for permission; capture starting; sharing.
enum class ShareState : std::uint8_t { Off, Picking, Asking, Starting, On };
// Our camera: off; waiting for permission; starting; on.
enum class CameraState : std::uint8_t { Off, Asking, Starting, On };
// The system's camera permission.
enum class Permission : std::uint8_t { NotDetermined, Restricted, Denied, Authorized };

}  // namespace dovrin::view

namespace dovrin::proto::members {

template <>
struct StringEnum<view::Screen> {
  static constexpr std::array<std::string_view, 3> names{"connect", "main", "voiceTest"};
};
template <>
struct StringEnum<view::ConnKind> {
  static constexpr std::array<std::string_view, 4> names{"idle", "connecting", "connected", "reconnecting"};
};
template <>
struct StringEnum<view::Transmit> {
  static constexpr std::array<std::string_view, 3> names{"voiceActivity", "pushToTalk", "open"};
};
template <>
struct StringEnum<view::Ns> {
  static constexpr std::array<std::string_view, 3> names{"off", "light", "strong"};
};
template <>
struct StringEnum<view::Mic> {
  static constexpr std::array<std::string_view, 3> names{"closed", "open", "failed"};
};
template <>
struct StringEnum<view::Quality> {
  static constexpr std::array<std::string_view, 2> names{"sd", "hd"};
};
template <>
struct StringEnum<view::Aec> {
  static constexpr std::array<std::string_view, 4> names{"off", "notDefaultDevices", "active", "unavailable"};
};
template <>
struct StringEnum<view::TestPhase> {
  static constexpr std::array<std::string_view, 6> names{"idle",      "recording", "processing",
                                                         "listening", "revealed",  "failed"};
};
template <>
struct StringEnum<view::ShareState> {
  static constexpr std::array<std::string_view, 5> names{"off", "picking", "asking", "starting", "on"};
};
template <>
struct StringEnum<view::CameraState> {
  static constexpr std::array<std::string_view, 4> names{"off", "asking", "starting", "on"};
};
template <>
struct StringEnum<view::Permission> {
  static constexpr std::array<std::string_view, 4> names{"notDetermined", "restricted", "denied", "authorized"};
};

}  // namespace dovrin::proto::members

namespace dovrin::view {

// The constant text of an enumerated member ("voiceTest", "reconnecting", ...).
template <typename E>
requires proto::members::StringEnumeration<E>
constexpr std::string_view text(E value) {
  return proto::members::StringEnum<E>::names[static_cast<std::size_t>(value)];
}

}  // namespace dovrin::view
