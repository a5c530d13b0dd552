#include "desktop/files/clean_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace dovrin::desktop::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Sets the modification time of `path` (not following a link) to `when`, to the nanosecond.
void touch(const fs::path& path, Clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(CleanCache, EntriesOlderThanThirtyDaysGoAndTheBoundaryStays) {
  const fs::path root = fs::temp_directory_path() / ("dovrin-clean-" + std::to_string(::getpid()));
  const fs::path dir = root / "files";
  const fs::path avatars = root / "avatars";
  fs::remove_all(root);
  fs::create_directories(dir / "folder");
  fs::create_directories(avatars);
  // An instant with a fraction of a second, so the boundary is exact below the second too.
  const Clock::time_point now = Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 18)) + 123'456us;
  const struct {
    const char* name;
    Clock::duration age;
    bool stays;
  } cases[] = {
      {"exactly", kCacheAge, true},
      {"one-second-older", kCacheAge + 1s, false},
      {"one-microsecond-older.mime", kCacheAge + std::chrono::microseconds(1), false},
      {"minute-older", kCacheAge + 60s, false},
      {"minute-younger", kCacheAge - 60s, true},
      {"fresh.part", 0s, true},
      {"future", -60s, true},
      {"far-future", -kCacheAge * 2, true},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / c.name) << "x";
    touch(dir / c.name, now - c.age);
  }
  touch(dir / "folder", now - kCacheAge * 3);
  fs::create_symlink("missing-target", dir / "dangling");
  touch(dir / "dangling", now - kCacheAge * 3);
  std::ofstream(avatars / "0123456789abcdef0123456789abcdef") << "photo";
  touch(avatars / "0123456789abcdef0123456789abcdef", now - kCacheAge * 3);

  clean_cache(dir, now);

  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_FALSE(fs::is_symlink(dir / "dangling"));  // an old link goes like a file
  EXPECT_TRUE(fs::exists(avatars / "0123456789abcdef0123456789abcdef"));
  fs::remove_all(root);
}

TEST(CleanCache, AMissingFolderIsNotMade) {
  const fs::path none = fs::temp_directory_path() / ("dovrin-clean-none-" + std::to_string(::getpid()));
  clean_cache(std::nullopt, Clock::now());
  clean_cache(none, Clock::now());
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace
}  // namespace dovrin::desktop::files
