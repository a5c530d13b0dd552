#pragma once
// Pruning of the chat-file cache folder: at start, entries not modified for more than 30 days go; at
// start and after every picture cached, the oldest pictures go while the folder holds more than its
// total cap, so a server that posts many pictures cannot fill the disk.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace dovrin::desktop::files {

inline constexpr std::chrono::seconds kCacheAge{2'592'000};
// 32 pictures of the largest size a preview may have.
inline constexpr std::uint64_t kCacheTotalBytes = 256u << 20;

// Removes every entry of `dir` whose modification time lies more than `kCacheAge` before `now`; one
// exactly that old stays. Entries whose metadata cannot be read or whose time lies after `now` are
// skipped; a sub-folder stays (only files are removed); removal failures are ignored. Nothing happens
// without a folder or when it cannot be listed. The avatar folder is the core's and never pruned here.
// Then trims what is left to `max_bytes` (below).
void clean_cache(const std::optional<std::filesystem::path>& dir, std::chrono::system_clock::time_point now,
                 std::uint64_t max_bytes = kCacheTotalBytes);

// While the regular files of `dir` take more than `max_bytes`, removes the oldest file's entries: a
// picture "N" goes together with its "N.mime" and the viewing copies "N.ext", so no picture is left
// without its media type. A file's age is the newest modification time among its entries (ties: the
// smaller id first). Partial downloads ("N.part") are neither counted nor removed: a download in
// flight must be able to finish its rename. Removal failures are ignored; safe beside requests and
// another trim.
void trim_cache(const std::filesystem::path& dir, std::uint64_t max_bytes);

}  // namespace dovrin::desktop::files
