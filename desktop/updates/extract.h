#pragma once
// Unpacking a release archive (.tar.gz) into an empty folder, refusing anything that could reach
// outside it: absolute paths, ".." components, a path that passes through a link, symbolic links
// whose target leaves the tree, hard links to paths outside it, the same path twice, and devices,
// pipes and sockets. Files keep their execute bits; set-id bits and write access for others are
// dropped. Everything written is synced before this returns.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace dovrin::desktop::updates {

struct ExtractLimits {
  std::uint64_t max_bytes = std::uint64_t{4} << 30;  // all files together
  std::uint64_t max_entries = 100'000;
};

// Unpacks `archive` into the existing folder `into`. On failure `into` may hold part of the archive:
// the caller removes it. Fails with "archive: {why}" ("archive: refused entry \"../x\": ..").
std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& into, const ExtractLimits& limits = {});

// Whether a symbolic link at `link_path` (inside the tree, already normalised) may point at `target`:
// relative, with every ".." before the first name and no more of them than `link_path` has folders.
bool link_stays_inside(std::string_view link_path, std::string_view target);

}  // namespace dovrin::desktop::updates
