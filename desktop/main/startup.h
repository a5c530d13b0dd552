#pragma once
// The start-up steps before the window shell: the configuration directory, the log file and logging.

#include <filesystem>
#include <optional>

#include "desktop/main/args.h"
#include "runtime/identity.h"

namespace dovrin::desktop {

// The log target of start-up, the core loop and the exit handshake.
inline constexpr std::string_view kLogTarget = "dovrin_desktop";

// The application's version, as the page's build-time configuration has it.
inline constexpr std::string_view kVersion = identity::kVersion;

// `args.config_dir` when given, else the per-user configuration directory (none without a home).
std::optional<std::filesystem::path> resolve_config_dir(const Args& args);

// Installs logging for the run. With a directory: creates it with its parents (0777 before the umask)
// and appends to "desktop.log" in it (created 0666 before the umask); records then go to standard error
// and the file, uncoloured. Without a directory, or when either step fails (not reported): standard
// output only, coloured on a terminal. Answers whether the log file is in use.
bool install_logging(const std::optional<std::filesystem::path>& config_dir);

// Sends the records GLib and the libraries on it write into our log at their level (debug records are
// dropped like ours), with the library's log domain as the target. Later calls do nothing.
void forward_glib_logs();

}  // namespace dovrin::desktop
