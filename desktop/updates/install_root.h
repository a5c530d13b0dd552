#pragma once
// The install root R of a copy the updater may replace:
//
//   R/versions/<V>/bin/dovrin   one folder per installed version (the running one, and briefly a new one)
//   R/current -> versions/<V>   the version started, switched by one atomic rename
//
// A copy may install updates when its executable is R/versions/<V>/bin/dovrin, R/current points at that
// version, and this user may write R and R/versions. A build folder, a system package or anything else
// may not.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dovrin::desktop::updates {

struct InstallRoot {
  std::filesystem::path root;  // R
  std::string version;         // the running version's folder name
};

// The running executable as the system reports it (/proc/self/exe); none when it cannot be read.
std::optional<std::filesystem::path> running_executable();

// The install root of the executable at `exe` (links in the path resolved first), or none when it is not
// an installed copy this user may replace.
std::optional<InstallRoot> installed_copy(const std::filesystem::path& exe);

// R/versions/<version>.download: where the archive of `version` is downloaded to.
std::filesystem::path download_path(const InstallRoot& root, std::string_view version);

// R/current/bin/dovrin: the program to start after an install.
std::filesystem::path current_program(const InstallRoot& root);

// Puts the archive's tree in place as `version` and makes it current: unpacked into
// R/versions/<version>.staging, checked for bin/dovrin, synced, renamed to R/versions/<version>, then
// R/current replaced by one rename. Any failure before that last rename removes what it made and leaves
// R as it was. Fails with a lower-case reason.
std::expected<void, std::string> install_release(const InstallRoot& root, const std::filesystem::path& archive,
                                                 std::string_view version);

// At start: removes everything in R/versions but the running version's folder (the version an install
// replaced, and what an interrupted download or install left), and a leftover R/current.next.
void remove_replaced(const InstallRoot& root);

}  // namespace dovrin::desktop::updates
