#pragma once
// Invite links of the application's own URI scheme:
//   dovrin://join?host=…&port=…&token=…&server=…&name=…
// checked strictly and turned into an `Invite`, or refused with an `InviteError` whose text the user sees.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dovrin::appcore {

// The text of one deep link as the shell received it.
struct InviteUrl {
  std::string url;
  bool operator==(const InviteUrl&) const = default;
};

// A parsed invite, ready to be offered to the user.
struct Invite {
  std::string address;      // host:port ([host]:port for IPv6), the port without leading zeros
  std::string name;         // suggested display name, possibly empty
  std::string token;        // exactly as decoded
  std::string server_name;  // cleaned server name, possibly empty
  bool operator==(const Invite&) const = default;
};

// Why a link was refused.
struct InviteError {
  enum class Kind : std::uint8_t { NotInvite, TooLong, Missing, Invalid };
  Kind kind = Kind::NotInvite;
  // For Missing and Invalid: one of "server address", "port", "token", "server name", "name".
  std::string_view field;

  // "it isn't a Dovrin invite", "it is too long", "it has no {field}" or "its {field} is not valid".
  std::string text() const;
  bool operator==(const InviteError&) const = default;
};

namespace invite {

// Longest link after trimming, in bytes; longest host and token, in bytes; longest display name, in
// characters.
inline constexpr std::size_t max_link_bytes = 2048;
inline constexpr std::size_t max_host_bytes = 253;
inline constexpr std::size_t max_token_bytes = 256;
inline constexpr std::size_t max_name_chars = 32;

// Parses a link. Pure: no side effects, no logging; every input gives a value or an error.
std::expected<Invite, InviteError> parse(std::string_view link);

// True for a host name of at most 253 bytes made of ASCII letters, digits, "." and "-", not starting
// with "-" or ".".
bool valid_host(std::string_view host);

// The port of 1 to 5 ASCII digits (leading zeros allowed) with a value of 1..65535; nothing otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The name used in messages for a query key: host "server address", port "port", token "token",
// name "name", any other key "server name".
std::string_view field_name(std::string_view key);

}  // namespace invite
}  // namespace dovrin::appcore
