#include "client/net/unique_path.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

namespace dovrin::net::transfer {
namespace {

bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status: a dangling link is something at that path too.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return false;
  return status.type() != std::filesystem::file_type::not_found;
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

}  // namespace dovrin::net::transfer
