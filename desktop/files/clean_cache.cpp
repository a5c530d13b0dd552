#include "desktop/files/clean_cache.h"

#include <sys/stat.h>
#include <unistd.h>

namespace dovrin::desktop::files {
namespace fs = std::filesystem;

namespace {

std::optional<std::chrono::system_clock::time_point> modified(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace

void clean_cache(const std::optional<fs::path>& dir, std::chrono::system_clock::time_point now) {
  if (!dir) return;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    const auto time = modified(path);
    if (!time || *time > now) continue;
    // unlink, not remove: a sub-folder is never taken, even an empty one.
    if (now - *time > kCacheAge) ::unlink(path.c_str());
  }
}

}  // namespace dovrin::desktop::files
