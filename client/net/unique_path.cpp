#include "client/net/unique_path.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "proto/transfer.h"

namespace dovrin::net::transfer {
namespace {

bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status: a dangling link is something at that path too.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return false;
  return status.type() != std::filesystem::file_type::not_found;
}

// Renames `from` to `to` unless `to` exists; errno EEXIST when it does.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::filesystem::path unique_path(const std::filesystem::path& directory, std::string_view name) {
  const std::filesystem::path first = directory / std::string(name);
  if (!taken(first)) return first;
  const auto dot = name.rfind('.');
  const bool split = dot != std::string_view::npos && dot != 0;
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = split ? fmt::format("{} ({}).{}", name.substr(0, dot), n, name.substr(dot + 1))
                                        : fmt::format("{} ({})", name, n);
    std::filesystem::path path = directory / candidate;
    if (!taken(path)) return path;
  }
}

std::expected<std::filesystem::path, std::error_code> move_into_place(const std::filesystem::path& temporary,
                                                                      const std::filesystem::path& directory,
                                                                      std::string_view server_name,
                                                                      std::uint64_t file_id) {
  const std::string name = proto::transfer::clean_file_name(server_name).value_or(fmt::format("file-{}", file_id));
  for (;;) {
    std::filesystem::path target = unique_path(directory, name);
    if (rename_no_replace(temporary, target) == 0) return target;
    if (errno != EEXIST) return std::unexpected(std::error_code(errno, std::system_category()));
    // Somebody took the name just now: choose again.
  }
}

}  // namespace dovrin::net::transfer
