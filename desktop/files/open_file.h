#pragma once
// Opening a downloaded chat picture with the desktop's viewer, from the chat-file cache.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/links/system_open.h"

namespace dovrin::desktop::files {

// The chat-file cache folder: the application's cache folder followed by "files"; none without one.
std::optional<std::filesystem::path> cache_dir();

// The command open_file. The picture counts as downloaded when "{id}.mime" in `dir` holds exactly
// "image/jpeg", "image/png", "image/gif" or "image/webp" and "{id}" is a regular file; otherwise (also
// without a folder) the failure is "not downloaded yet". The viewer gets "{id}.{jpg|png|gif|webp}" in
// the same folder, made once as a hard link to "{id}" (a copy where linking fails; the copy's system
// error text when that fails too) and reused afterwards.
std::expected<void, std::string> open_file(const std::optional<std::filesystem::path>& dir, std::uint64_t id,
                                           const links::Opener& open);

}  // namespace dovrin::desktop::files
