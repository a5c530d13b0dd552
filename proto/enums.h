#pragma once
// The five string enumerations of the control protocol.
//
// Each travels as a JSON string (its wire name); the debug rendering writes its case name, which
// differs from the wire name only in the three lower-case ones. Reading and writing go through the
// member tables (proto/members.h); the names here serve both and the logs of other subsystems.

#include <array>
#include <cstdint>
#include <string_view>

namespace dovrin::proto::control {

// A voice channel (people join it to talk) or a text channel. Wire: "voice", "text".
enum class ChannelKind : std::uint8_t { Voice, Text };
// Camera quality: standard or high definition. Wire: "Sd", "Hd".
enum class Quality : std::uint8_t { Sd, Hd };
// Which of a user's two video streams. Wire: "Screen", "Camera".
enum class Stream : std::uint8_t { Screen, Camera };
// A channel's notification level. Wire: "all", "mentions", "off".
enum class NotifyLevel : std::uint8_t { All, Mentions, Off };
// A search filter. Wire: "file", "link", "mention". Only ever written by the client.
enum class SearchHas : std::uint8_t { File, Link, Mention };

// The names of one enumeration, indexed by the value.
template <typename E>
struct EnumNames;

template <>
struct EnumNames<ChannelKind> {
  static constexpr std::string_view type = "ChannelKind";
  static constexpr std::array<std::string_view, 2> wire{"voice", "text"};
  static constexpr std::array<std::string_view, 2> debug{"Voice", "Text"};
};
template <>
struct EnumNames<Quality> {
  static constexpr std::string_view type = "Quality";
  static constexpr std::array<std::string_view, 2> wire{"Sd", "Hd"};
  static constexpr std::array<std::string_view, 2> debug{"Sd", "Hd"};
};
template <>
struct EnumNames<Stream> {
  static constexpr std::string_view type = "Stream";
  static constexpr std::array<std::string_view, 2> wire{"Screen", "Camera"};
  static constexpr std::array<std::string_view, 2> debug{"Screen", "Camera"};
};
template <>
struct EnumNames<NotifyLevel> {
  static constexpr std::string_view type = "NotifyLevel";
  static constexpr std::array<std::string_view, 3> wire{"all", "mentions", "off"};
  static constexpr std::array<std::string_view, 3> debug{"All", "Mentions", "Off"};
};
template <>
struct EnumNames<SearchHas> {
  static constexpr std::string_view type = "SearchHas";
  static constexpr std::array<std::string_view, 3> wire{"file", "link", "mention"};
  static constexpr std::array<std::string_view, 3> debug{"File", "Link", "Mention"};
};

// The JSON value of an enumeration value ("voice", "Hd", "off", ...).
template <typename E>
constexpr std::string_view wire_name(E value) {
  return EnumNames<E>::wire[static_cast<std::size_t>(value)];
}

// The debug rendering of an enumeration value: its case name ("Voice", "Hd", "Off", ...).
template <typename E>
constexpr std::string_view debug_name(E value) {
  return EnumNames<E>::debug[static_cast<std::size_t>(value)];
}

}  // namespace dovrin::proto::control
