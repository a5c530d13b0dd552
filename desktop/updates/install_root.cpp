/*
 * Recognises an installed copy from the path of its executable, puts a new version beside it and
 * switches to that version through a symbolic link. installed_copy yields the InstallRoot that the
 * other functions build their paths from. install_release works in a staging folder and touches
 * the current link last, so until then a start still finds the old version. remove_replaced clears
 * the leftovers at a later start.
 */
#include "desktop/updates/install_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "desktop/updates/extract.h"
#include "desktop/updates/version.h"

namespace dovrin::desktop::updates {
namespace {

namespace fs = std::filesystem;

// Creating, renaming or removing entries in a folder takes both write and search permission;
// euidaccess tests them for the effective user.
bool writable(const fs::path& path) { return ::euidaccess(path.c_str(), W_OK | X_OK) == 0; }

// Syncing a folder makes the names in it durable, such as a rename just done there.
std::expected<void, std::string> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("opening {}: {}", folder.string(), std::strerror(errno)));
  const int synced = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(fmt::format("syncing {}: {}", folder.string(), std::strerror(error)));
  return {};
}

// Relative to the folder holding the link, so it stays valid when the whole root is moved.
std::string link_target(std::string_view version) { return fmt::format("versions/{}", version); }

}  // namespace

std::optional<fs::path> running_executable() {
  std::error_code error;
  // Linux appends " (deleted)" to this path once the executable is unlinked, and installed_copy
  // then finds no match.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<InstallRoot> installed_copy(const fs::path& exe) {
  std::error_code error;
  const fs::path resolved = fs::canonical(exe, error);
  if (error) return std::nullopt;
  // Walks up from the file: /opt/app/versions/0.14.0/bin/dovrin gives the root /opt/app and the
  // version 0.14.0.
  const fs::path bin = resolved.parent_path();
  const fs::path version_dir = bin.parent_path();
  const fs::path versions = version_dir.parent_path();
  if (resolved.filename() != "dovrin" || bin.filename() != "bin" || versions.filename() != "versions") {
    return std::nullopt;
  }
  InstallRoot root{versions.parent_path(), version_dir.filename().string()};
  if (!Version::parse(root.version)) return std::nullopt;
  const fs::path current = root.root / "current";
  if (!fs::is_symlink(fs::symlink_status(current, error))) return std::nullopt;
  // Both sides are canonical, so comparing the paths is enough to tell whether the link leads to
  // this version's folder.
  const fs::path pointed = fs::canonical(current, error);
  if (error || pointed != version_dir) return std::nullopt;
  if (!writable(root.root) || !writable(versions)) return std::nullopt;
  return root;
}

fs::path download_path(const InstallRoot& root, std::string_view version) {
  return root.root / "versions" / fmt::format("{}.download", version);
}

fs::path current_program(const InstallRoot& root) { return root.root / "current" / "bin" / "dovrin"; }

std::expected<void, std::string> install_release(const InstallRoot& root, const fs::path& archive,
                                                 std::string_view version) {
  if (!Version::parse(version)) return std::unexpected(fmt::format("\"{}\" is not a version to install", version));
  // Installing over the running version would delete its folder in the remove_all of the target
  // below.
  if (version == root.version) return std::unexpected(fmt::format("{} is the running version", version));
  const fs::path versions = root.root / "versions";
  const fs::path staging = versions / fmt::format("{}.staging", version);
  const fs::path target = versions / std::string(version);
  const fs::path next_link = root.root / "current.next";
  std::error_code ignored;

  // An interrupted install may have left a staging folder, and its files must not mix with the new
  // ones.
  fs::remove_all(staging, ignored);
  std::error_code made;
  fs::create_directory(staging, made);
  if (made) return std::unexpected(fmt::format("creating {}: {}", staging.string(), made.message()));
  auto undo = [&](std::string why) {
    fs::remove_all(staging, ignored);
    return std::unexpected(std::move(why));
  };
  if (auto unpacked = extract_archive(archive, staging); !unpacked) return undo(unpacked.error());
  struct stat program {};
  // lstat does not follow links, so a bin/dovrin that is itself a symbolic link is refused, as is
  // one its owner cannot execute.
  if (::lstat((staging / "bin" / "dovrin").c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
      (program.st_mode & S_IXUSR) == 0) {
    return undo("the archive holds no program bin/dovrin");
  }
  // A folder cannot be renamed onto one that has entries, so an earlier copy of this version goes
  // first.
  fs::remove_all(target, ignored);
  std::error_code renamed;
  fs::rename(staging, target, renamed);
  if (renamed) return undo(fmt::format("renaming {}: {}", staging.string(), renamed.message()));
  // After the rename the tree no longer has its staging name, so from here on undoing means
  // removing the target.
  auto undo_target = [&](std::string why) {
    fs::remove_all(target, ignored);
    fs::remove(next_link, ignored);
    return std::unexpected(std::move(why));
  };
  // The new folder's name must be durable before the link points at it, or a crash could leave
  // current dangling.
  if (auto synced = sync_folder(versions); !synced) return undo_target(synced.error());

  // symlink fails when the name exists, so a leftover link is removed first.
  fs::remove(next_link, ignored);
  if (::symlink(link_target(version).c_str(), next_link.c_str()) != 0) {
    return undo_target(fmt::format("making {}: {}", next_link.string(), std::strerror(errno)));
  }
  // rename replaces the link itself, not the folder it points at, and no moment passes without a
  // current.
  if (::rename(next_link.c_str(), (root.root / "current").c_str()) != 0) {
    return undo_target(fmt::format("switching {}: {}", (root.root / "current").string(), std::strerror(errno)));
  }
  // The switch is done; a failed sync of R now changes nothing for the next start.
  (void)sync_folder(root.root);
  return {};
}

// Must not run during a download or after an install in the same process: with 0.14.0 running, it
// would delete 0.15.0.download and also a freshly installed 0.15.0.
void remove_replaced(const InstallRoot& root) {
  std::error_code error;
  fs::remove(root.root / "current.next", error);
  // Paths are collected first, so that the folder does not change while it is being iterated.
  std::vector<fs::path> replaced;
  for (fs::directory_iterator it(root.root / "versions", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename() != root.version) replaced.push_back(it->path());
  }
  for (const fs::path& path : replaced) fs::remove_all(path, error);
}

}  // namespace dovrin::desktop::updates
