#pragma once
// Reading a command request of the `ipc` scheme: the command's name from the address, the body's kind
// from its content type. Everything here comes from the page, so nothing is trusted.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/command.h"

namespace dovrin::desktop::shell::ipc {

// The address prefix the bridge script posts commands to.
inline constexpr std::string_view kPrefix = "ipc://localhost/";

// The command named by an address "ipc://localhost/{name}": the path percent-decoded, a query or
// fragment left out. Fails with "not a command address" for any other address and with "no command
// name" for an empty name.
std::expected<std::string, std::string> command_name(std::string_view uri);

// Raw for a body the page sent as bytes (any media type but "application/json", with or without
// parameters, in any letter case); Json for JSON and when no content type was sent.
BodyKind body_kind(std::optional<std::string_view> content_type);

}  // namespace dovrin::desktop::shell::ipc
