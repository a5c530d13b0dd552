#pragma once
// The start-up pruning of the chat-file cache folder: entries not modified for more than 30 days go.

#include <chrono>
#include <filesystem>
#include <optional>

namespace dovrin::desktop::files {

inline constexpr std::chrono::seconds kCacheAge{2'592'000};

// Removes every entry of `dir` whose modification time lies more than `kCacheAge` before `now`; one
// exactly that old stays. Entries whose metadata cannot be read or whose time lies after `now` are
// skipped; a sub-folder stays (only files are removed); removal failures are ignored. Nothing happens
// without a folder or when it cannot be listed. The avatar folder is the core's and never pruned here.
void clean_cache(const std::optional<std::filesystem::path>& dir, std::chrono::system_clock::time_point now);

}  // namespace dovrin::desktop::files
