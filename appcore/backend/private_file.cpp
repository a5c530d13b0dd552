/*
 * Creates folders and files that only their owner can open. Modes are given at creation, so
 * nothing new is ever open to others, and set again afterwards, which narrows what existed before.
 */
#include "appcore/backend/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dovrin::appcore::backend {
namespace {

constexpr mode_t kOwnerOnlyFolder = S_IRWXU;
constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates `folder` 0700 with every missing level above it; an existing folder is fine.
std::expected<void, std::error_code> create_missing(const std::filesystem::path& folder) {
  // Ends the recursion: for a relative "a/b" the parents are "a" and then the empty path.
  if (folder.empty() || std::filesystem::is_directory(folder)) return {};
  if (auto made = create_missing(folder.parent_path()); !made) return made;
  // `EEXIST` is fine, as someone else may have created the folder since the check above.
  if (::mkdir(folder.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& folder) {
  if (auto made = create_missing(folder); !made) return made;
  if (::chmod(folder.c_str(), kOwnerOnlyFolder) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<FilePtr, std::error_code> create_private_file(const std::filesystem::path& path) {
  // The mode counts only for a new file. `O_NOFOLLOW` makes the open fail when `path` itself is a
  // symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFile);
  if (fd < 0) return std::unexpected(last_error());
  if (::fchmod(fd, kOwnerOnlyFile) != 0) {
    // Taken before `close`, which may overwrite `errno`.
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  FilePtr file(::fdopen(fd, "wb"), std::fclose);
  if (!file) {
    // A failed `fdopen` leaves the descriptor with us, so it is closed here.
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  return file;
}

}  // namespace dovrin::appcore::backend
