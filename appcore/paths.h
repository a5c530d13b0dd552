#pragma once
// The per-user folders outside the configuration directory (that one is `settings::config_dir`).
// On Linux they follow the XDG base-directory conventions; a missing or empty HOME means no folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace dovrin::appcore::paths {

// $HOME when it is set and not empty; nothing otherwise.
std::optional<std::filesystem::path> env_home();

// The home folder for the configuration directory: $HOME when set and not empty, else the home directory
// of the current user's account record; nothing when neither gives one.
std::optional<std::filesystem::path> config_home();

// The cache folder: $XDG_CACHE_HOME (when absolute) or $HOME/.cache, then "dovrin". Nothing when HOME is
// unset or empty. Not created.
std::optional<std::filesystem::path> cache_dir();

// The Downloads folder: the download folder named in the user-dirs file ($XDG_CONFIG_HOME or
// $HOME/.config, then "user-dirs.dirs"), else $HOME/Downloads. Nothing when HOME is unset or empty.
// Not created.
std::optional<std::filesystem::path> downloads_dir();

// The download folder that a user-dirs file's text names for `home`, or nothing when it names none (or
// names it in a form that cannot be used: only "$HOME/..." and absolute paths are read).
std::optional<std::filesystem::path> user_dirs_download(std::string_view file_text, const std::filesystem::path& home);

}  // namespace dovrin::appcore::paths
