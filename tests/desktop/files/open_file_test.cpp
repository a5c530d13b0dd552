/*
 * Checks how a cached picture is handed to an opener and where the cache folder lies. A picture is
 * a file named by its id beside a ".mime" file with its media type; from the two, a second name
 * with an image extension is made and passed to the opener. The tests build such files in a
 * temporary folder and record or fail the opener's call, so no real viewer starts.
 */
#include "desktop/files/open_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace dovrin::desktop::files {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("dovrin-files-" + std::to_string(::getpid()));
  std::vector<std::string> opened;
  // Captures this, so a Folder has to stay where it was built: a copy's opener would still record
  // into the original.
  links::Opener opener = [this](const std::string& target) -> std::expected<void, std::string> {
    opened.push_back(target);
    return {};
  };

  Folder() { fs::create_directories(dir); }
  ~Folder() { fs::remove_all(dir); }
  void put(std::string_view name, std::string_view text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

TEST(OpenFile, OnlyDownloadedPicturesOfTheFourTypes) {
  Folder f;
  f.put("1", "jpeg bytes");
  f.put("1.mime", "image/jpeg");
  f.put("2", "<svg/>");
  f.put("2.mime", "image/svg+xml");
  f.put("3.mime", "image/png");  // no cached file
  f.put("4", "pdf");
  f.put("4.mime", "application/pdf");
  f.put("5", "png");
  f.put("5.mime", "image/png\n");  // not exactly the type
  f.put("6", "x");                 // no media-type file
  fs::create_directories(f.dir / "7");
  f.put("7.mime", "image/gif");  // the cached "file" is a folder

  EXPECT_TRUE(open_file(f.dir, 1, f.opener));
  EXPECT_EQ(f.opened, std::vector<std::string>{(f.dir / "1.jpg").string()});
  // Ids 2 to 7 each break one condition above; id 8 has no files at all.
  for (std::uint64_t id : {2, 3, 4, 5, 6, 7, 8})
    EXPECT_EQ(open_file(f.dir, id, f.opener).error(), "not downloaded yet") << id;
  EXPECT_EQ(open_file(std::nullopt, 1, f.opener).error(), "not downloaded yet");
  EXPECT_EQ(f.opened.size(), 1u);
}

TEST(OpenFile, TheViewingCopyIsALinkMadeOnceAndReused) {
  Folder f;
  f.put("9", "webp bytes");
  f.put("9.mime", "image/webp");
  ASSERT_TRUE(open_file(f.dir, 9, f.opener));
  struct stat a {
  }, b{};
  ::stat((f.dir / "9").c_str(), &a);
  ::stat((f.dir / "9.webp").c_str(), &b);
  // stat() follows links, so equal inode numbers show that both names lead to one file and no
  // bytes were copied.
  EXPECT_EQ(a.st_ino, b.st_ino);
  // A viewing copy already there is used as it is.
  fs::remove(f.dir / "9.webp");
  // The text differs from the picture's, so reading it back shows that the second call did not
  // replace it.
  f.put("9.webp", "older copy");
  ASSERT_TRUE(open_file(f.dir, 9, f.opener));
  std::ifstream in(f.dir / "9.webp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "older copy");
  EXPECT_EQ(f.opened.size(), 2u);
}

TEST(OpenFile, TheOpenersErrorIsTheFailure) {
  Folder f;
  f.put("4", "gif");
  f.put("4.mime", "image/gif");
  auto failed = open_file(f.dir, 4, [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Permission denied"));
  });
  EXPECT_EQ(failed.error(), "Permission denied");
}

TEST(OpenFile, TheCacheFolderIsTheApplicationCacheWithFiles) {
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv(), which may invalidate the pointer getenv() returned.
  const std::string saved = old ? old : "";
  setenv("XDG_CACHE_HOME", "/tmp/dovrin-cache-test", 1);
  EXPECT_EQ(cache_dir(), fs::path("/tmp/dovrin-cache-test/dovrin/files"));
  if (old)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace dovrin::desktop::files
