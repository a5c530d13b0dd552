/*
 * Prunes the cache folder in two passes: first by age, entry by entry, then by total size, a whole
 * chat file at a time. The size pass lists the folder afresh, groups entries by the part of their
 * name before the first dot and removes groups from the oldest on until the total fits. Nothing is
 * remembered between calls; the folder itself is the only state.
 */
#include "desktop/files/clean_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dovrin::desktop::files {
namespace fs = std::filesystem;

namespace {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint modified_at(const struct stat& st) {
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return TimePoint(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

std::optional<TimePoint> modified(const fs::path& path) {
  struct stat st {};
  // lstat judges a symbolic link by its own time, not by that of the file it points to.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return modified_at(st);
}

// The entries of one chat file: the picture, its media type and its viewing copies.
struct Group {
  std::string key;
  TimePoint newest{};
  std::uint64_t bytes = 0;
  std::vector<fs::path> paths;
};

bool is_partial(const fs::path& path) { return path.extension() == ".part"; }

std::vector<Group> groups_of(const fs::path& dir, std::uint64_t& total) {
  std::map<std::string, Group, std::less<>> by_key;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    struct stat st {};
    // Since lstat does not follow links, a symbolic link fails the regular-file test and is
    // neither counted nor grouped.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || is_partial(path)) continue;
    const std::string name = path.filename().string();
    // "12", "12.mime" and "12.png" all give the key "12"; a name without a dot is its own key.
    const std::string key = name.substr(0, name.find('.'));
    Group& group = by_key[key];
    group.key = key;
    group.newest = std::max(group.newest, modified_at(st));
    group.bytes += static_cast<std::uint64_t>(st.st_size);
    group.paths.push_back(path);
    total += static_cast<std::uint64_t>(st.st_size);
  }
  std::vector<Group> groups;
  groups.reserve(by_key.size());
  for (auto& [key, group] : by_key) groups.push_back(std::move(group));
  std::ranges::sort(groups, [](const Group& a, const Group& b) {
    if (a.newest != b.newest) return a.newest < b.newest;
    // Decimal ids compare by length first, so 9 comes before 10.
    return a.key.size() != b.key.size() ? a.key.size() < b.key.size() : a.key < b.key;
  });
  return groups;
}

}  // namespace

void trim_cache(const fs::path& dir, std::uint64_t max_bytes) {
  std::uint64_t total = 0;
  const auto groups = groups_of(dir, total);
  for (const Group& group : groups) {
    // Checked before each group: with a cap of 100 and groups of 60, 50 and 30, the total of 140
    // falls to 80 after the first and the rest stay.
    if (total <= max_bytes) return;
    // The picture first: a media-type file left alone by an interruption is harmless, a picture
    // without one would answer 404 until it aged out.
    for (const fs::path& path : group.paths) {
      if (path.filename() == group.key) ::unlink(path.c_str());
    }
    for (const fs::path& path : group.paths) {
      if (path.filename() != group.key) ::unlink(path.c_str());
    }
    // Uses the size from the listing; as `total` is the sum of these sizes, it cannot wrap below
    // zero.
    total -= group.bytes;
  }
}

void clean_cache(const std::optional<fs::path>& dir, std::chrono::system_clock::time_point now,
                 std::uint64_t max_bytes) {
  if (!dir) return;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return;
  // Each entry is judged by its own time here, not its group's, and a ".part" file left for over
  // 30 days goes too.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    const auto time = modified(path);
    if (!time || *time > now) continue;
    // unlink, not remove: a sub-folder is never taken, even an empty one.
    if (now - *time > kCacheAge) ::unlink(path.c_str());
  }
  trim_cache(*dir, max_bytes);
}

}  // namespace dovrin::desktop::files
