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

// The folder is trimmed to its cap by whole chat files, oldest first; downloads in flight and
// sub-folders are left alone.
TEST(CleanCache, TrimRemovesWholeFilesOldestFirstDownToTheCap) {
  const fs::path dir = fs::temp_directory_path() / ("dovrin-trim-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  const Clock::time_point now = Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 18));
  const struct {
    const char* name;
    std::size_t size;
    Clock::duration age;
    bool stays;
  } cases[] = {
      // File 1 is the oldest picture: it goes with its media type and its viewing copy.
      {"1", 400, 50h, false},
      {"1.mime", 9, 50h, false},
      {"1.pdf", 400, 50h, false},
      // File 2's picture is old but its viewing copy was made lately: the file counts as recent.
      {"2", 400, 40h, true},
      {"2.mime", 9, 40h, true},
      {"2.txt", 100, 1h, true},
      // Files 3 and 4 are equally old: the smaller name goes first, and that is enough.
      {"4", 400, 30h, true},
      {"4.mime", 9, 30h, true},
      {"3", 400, 30h, false},
      {"3.mime", 9, 30h, false},
      // A download in flight is neither counted nor taken, however old its start.
      {"5.part", 5000, 60h, true},
      {"6", 400, 2h, true},
      {"6.mime", 9, 2h, true},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / c.name, std::ios::binary) << std::string(c.size, 'x');
    touch(dir / c.name, now - c.age);
  }
  touch(dir / "folder", now - 100h);
  // Kept: 2 (509), 4 (409), 6 (409) = 1327 bytes.
  trim_cache(dir, 1400);

  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "folder"));

  // Under the cap nothing more goes; the start-up pruning trims by the same rule after the age rule.
  trim_cache(dir, 1400);
  EXPECT_TRUE(fs::exists(dir / "4"));
  clean_cache(dir, now, 1000);
  EXPECT_FALSE(fs::exists(dir / "4"));
  EXPECT_FALSE(fs::exists(dir / "4.mime"));
  for (const char* name : {"2", "2.mime", "6", "6.mime", "5.part"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  fs::remove_all(dir);
}

TEST(CleanCache, AMissingFolderIsNotMade) {
  const fs::path none = fs::temp_directory_path() / ("dovrin-clean-none-" + std::to_string(::getpid()));
  clean_cache(std::nullopt, Clock::now());
  clean_cache(none, Clock::now());
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace
}  // namespace dovrin::desktop::files
