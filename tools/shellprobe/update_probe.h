#pragma once
// shellprobe's updater commands (see shellprobe.cpp).

#include <span>
#include <string_view>

namespace dovrin::shellprobe {

// update-verify KEY_B64 ARCHIVE SIGFILE VERSION: prints OK or "ERR {reason}".
int probe_update_verify(std::span<const std::string_view> args);
// version-newer A B: prints true, false or "ERR {reason}".
int probe_version_newer(std::span<const std::string_view> args);
// can-install EXE: prints true when EXE is an installed copy the updater may replace, else false.
int probe_can_install(std::span<const std::string_view> args);

}  // namespace dovrin::shellprobe
