#pragma once
// The log target of the chat-file cache and the image schemes.

#include <string_view>

namespace dovrin::desktop::files {

inline constexpr std::string_view kLogTarget = "dovrin_desktop::files";

}  // namespace dovrin::desktop::files
