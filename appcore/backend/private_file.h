#pragma once
// Files only their owner may read: the voice test's recordings (the user's own voice) and its results,
// kept as private as the settings and the log.
//
//   TRY(make_private_folder(dir / "voice-tests"));   // 0700, created where missing, narrowed where not
//   auto out = create_private_file(path);             // 0600, created or replaced

#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

namespace dovrin::appcore::backend {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Makes `folder` a folder of mode 0700: every missing level up to it is created 0700, and `folder`
// itself is narrowed to 0700 when it exists already (levels above it that exist are left as they are).
std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& folder);

// Opens `path` for writing from its start, created 0600 or emptied and narrowed to 0600 when it exists.
std::expected<FilePtr, std::error_code> create_private_file(const std::filesystem::path& path);

}  // namespace dovrin::appcore::backend
