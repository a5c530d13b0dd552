/*
 * Packs small .tar.gz archives in a temporary folder, unpacks them with extract_archive and checks
 * the resulting tree or the error text. Hostile, damaged and oversized archives must fail, and a
 * hostile one must name the refused entry. Unpack does both steps for a list of members, while the
 * tests that alter bytes or set limits call extract_archive themselves. The last test checks the
 * link rule alone, without an archive.
 */
#include "desktop/updates/extract.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/desktop/updates/release_fixture.h"

namespace dovrin::desktop::updates {
namespace {

namespace fs = std::filesystem;

using testing::Member;
using Kind = Member::Kind;

// The staging folder sits one level below `tree`, so an entry that climbs out by one step, such as
// ../escaped, would land at tree/escaped, still inside the temporary folder where a test can look
// for it. `dir` is declared first because the other paths are built from it.
struct Unpack {
  testing::TempDir dir{"extract"};
  fs::path archive = dir.path / "a.tar.gz";
  fs::path into = dir.path / "tree" / "staging";
  fs::path outside = dir.path / "tree";

  Unpack() { fs::create_directories(into); }
  std::expected<void, std::string> operator()(const std::vector<Member>& members) {
    testing::make_tar_gz(archive, members);
    return extract_archive(archive, into);
  }
};

TEST(ReleaseArchive, UnpacksTheTreeWithModesAndLinks) {
  Unpack unpack;
  // The hard link comes after its target, since a hard link to a path not yet unpacked is refused.
  auto done = unpack({
      testing::folder("./", 0755),
      testing::file("./bin/dovrin", "#!/bin/sh\n", 04755),
      testing::file("lib/libx.so.1", std::string(100'000, 'x'), 0666),
      testing::symlink("lib/libx.so", "libx.so.1"),
      testing::symlink("bin/libx", "../lib/libx.so"),
      testing::folder("share/doc/", 0700),
      testing::hardlink("share/doc/copy", "lib/libx.so.1"),
      testing::file("empty", "", 0600),
  });
  ASSERT_TRUE(done) << done.error();
  const fs::path& t = unpack.into;
  EXPECT_EQ(testing::read_file(t / "bin/dovrin"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat((t / "bin/dovrin").c_str(), &st), 0);
  // The mask 07777 keeps the set-id bits in view; with 0777 a surviving 04755 would pass as 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits dropped, execute kept";
  ASSERT_EQ(::stat((t / "lib/libx.so.1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "no write access for others";
  // Two names for one inode: share/doc/copy is a real hard link, not a second copy of the data.
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(fs::read_symlink(t / "bin/libx"), "../lib/libx.so");
  EXPECT_EQ(testing::read_file(t / "bin/libx").size(), 100'000u);
  EXPECT_EQ(testing::read_file(t / "share/doc/copy").size(), 100'000u);
  EXPECT_TRUE(fs::is_regular_file(t / "empty"));
}

TEST(ReleaseArchive, RefusesEntriesThatReachOutOfTheTree) {
  // `refused` repeats the path as the archive spells it, so the duplicate of a is expected as ./a.
  // In the d/l case the target ../escaped looks harmless from folder d, but d points at the
  // staging folder itself, so the link would really lead to tree/escaped.
  struct Case {
    std::string name;
    std::vector<Member> members;
    std::string refused;  // the entry named in the error
  } cases[] = {
      {"absolute path", {testing::file("/tmp/dovrin-owned", "x")}, "/tmp/dovrin-owned"},
      {"dot-dot", {testing::file("../escaped", "x")}, "../escaped"},
      {"dot-dot inside", {testing::file("bin/../../escaped", "x")}, "bin/../../escaped"},
      {"absolute link", {testing::symlink("bin/sh", "/bin/sh")}, "bin/sh"},
      {"link out", {testing::symlink("bin/up", "../../escaped")}, "bin/up"},
      {"link out after a name", {testing::symlink("bin/up", "../x/../../escaped")}, "bin/up"},
      {"link to the tree's parent", {testing::symlink("up", "..")}, "up"},
      {"write through a link", {testing::symlink("bin", "."), testing::file("bin/escaped", "x")}, "bin/escaped"},
      {"link made through a link", {testing::symlink("d", "."), testing::symlink("d/l", "../escaped")}, "d/l"},
      {"hard link out", {testing::hardlink("h", "../a.tar.gz")}, "h"},
      {"hard link to an absolute path", {testing::hardlink("h", "/etc/passwd")}, "h"},
      {"hard link to a path not unpacked", {testing::hardlink("h", "elsewhere")}, "h"},
      {"character device", {testing::special("bin/null", Kind::CharDevice)}, "bin/null"},
      {"pipe", {testing::special("fifo", Kind::Fifo)}, "fifo"},
      {"same path twice", {testing::file("a", "1"), testing::file("./a", "2")}, "./a"},
      {"a path through a file", {testing::file("a", "1"), testing::file("a/b", "2")}, "a/b"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so nothing unpacked by an earlier case can cause or hide a
    // refusal.
    Unpack unpack;
    auto done = unpack(c.members);
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find("refused entry \"" + c.refused + "\""), std::string::npos)
        << c.name << ": " << done.error();
    EXPECT_FALSE(fs::exists(unpack.outside / "escaped")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/dovrin-owned")) << c.name;
  }
}

TEST(ReleaseArchive, CorruptAndTruncatedArchivesFail) {
  Unpack unpack;
  testing::make_tar_gz(unpack.archive, {{"bin/dovrin", Kind::File, std::string(50'000, 'a') + "tail", "", 0755}});
  std::string bytes = testing::read_file(unpack.archive);

  testing::write_file(unpack.archive, bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(extract_archive(unpack.archive, unpack.into));

  std::string flipped = bytes;
  flipped[flipped.size() / 2] ^= 0x55;
  // Clears whatever the truncated attempt left, so that only the changed byte can decide the next
  // result.
  fs::remove_all(unpack.into);
  fs::create_directories(unpack.into);
  testing::write_file(unpack.archive, flipped);
  EXPECT_FALSE(extract_archive(unpack.archive, unpack.into));

  testing::write_file(unpack.archive, "not an archive at all");
  EXPECT_FALSE(extract_archive(unpack.archive, unpack.into));
  EXPECT_FALSE(extract_archive(unpack.dir.path / "missing.tar.gz", unpack.into));
}

TEST(ReleaseArchive, LimitsAndAFullDiskFail) {
  Unpack unpack;
  testing::make_tar_gz(unpack.archive, {testing::file("a", std::string(3000, 'a')), testing::file("b", "b")});
  auto too_much = extract_archive(unpack.archive, unpack.into, {.max_bytes = 2000});
  ASSERT_FALSE(too_much);
  EXPECT_NE(too_much.error().find("too much data"), std::string::npos);
  fs::remove_all(unpack.into);
  fs::create_directories(unpack.into);
  EXPECT_FALSE(extract_archive(unpack.archive, unpack.into, {.max_entries = 1}));

  // A file system that takes no more than 1,000 bytes per file: the write fails as on a full disk.
  fs::remove_all(unpack.into);
  fs::create_directories(unpack.into);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with EFBIG, an ordinary error the extractor can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit drops; an ordinary user could not raise a lowered hard limit again.
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto full = extract_archive(unpack.archive, unpack.into);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  // Checked after the limit and the handler are restored, because a failing ASSERT leaves the test
  // at once and the limit holds for the whole process.
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().find("refused entry \"a\""), std::string::npos) << full.error();
}

TEST(ReleaseArchive, WhereALinkMayPoint) {
  // `link` is the link's own path in the tree, and its folder sets how far `target` may climb:
  // from d/a, ../b is b in the root, while ../../b is outside. A .. after a name is refused even
  // where the text stays inside, as in x/../b, since x may itself be a link and .. would then
  // start from wherever it leads.
  struct Case {
    const char* link;
    const char* target;
    bool inside;
  } cases[] = {
      {"a", "b", true},
      {"a", "./b/c", true},
      {"d/a", "../b", true},
      {"d/e/a", "../../b/c", true},
      {"a", "../b", false},
      {"d/a", "../../b", false},
      {"a", "/b", false},
      {"a", "", false},
      {"d/a", "x/../../b", false},
      {"d/a", "x/../b", false},
      {"a", "..", false},
      {"d/a", "..", true},
      {"d/a", ".", true},
  };
  for (const Case& c : cases) EXPECT_EQ(link_stays_inside(c.link, c.target), c.inside) << c.link << " -> " << c.target;
}

}  // namespace
}  // namespace dovrin::desktop::updates
