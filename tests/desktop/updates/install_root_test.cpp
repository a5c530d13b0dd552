/*
 * Checks which running copies count as installed, and how a release archive becomes the current
 * version. Each test builds a root in a temporary folder with versions/<version> and a `current`
 * link, then calls the install functions on it and looks at the files left behind. The path
 * covered runs from installed_copy through install_release, which switches `current`, to
 * remove_replaced, called for the copy started next. Failed installs are judged by comparing
 * snapshots of the root.
 */
#include "desktop/updates/install_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/desktop/updates/release_fixture.h"

namespace dovrin::desktop::updates {
namespace {

namespace fs = std::filesystem;

using testing::Member;
using Kind = Member::Kind;

TEST(InstallRoot, WhichCopiesMayInstall) {
  testing::TempDir dir("can-install");
  const fs::path r = dir.path / "R";
  testing::make_install_root(r, "0.14.1");
  const fs::path installed = r / "versions/0.14.1/bin/dovrin";

  auto root = installed_copy(installed);
  ASSERT_TRUE(root);
  // Compared in canonical form, because the temporary folder may itself be reached through a link.
  EXPECT_EQ(root->root, fs::canonical(r));
  EXPECT_EQ(root->version, "0.14.1");
  // Started through the link: the same copy.
  EXPECT_TRUE(installed_copy(r / "current/bin/dovrin"));

  // Another version's folder that `current` does not point at.
  fs::create_directories(r / "versions/0.13.0/bin");
  // The program file is there and has the right name, so the refusal can only come from where it
  // lies.
  testing::write_file(r / "versions/0.13.0/bin/dovrin", "old");
  EXPECT_FALSE(installed_copy(r / "versions/0.13.0/bin/dovrin"));
  // A folder that is not a version, a program of another name, a build folder, a system path.
  fs::create_directories(r / "versions/latest/bin");
  testing::write_file(r / "versions/latest/bin/dovrin", "x");
  EXPECT_FALSE(installed_copy(r / "versions/latest/bin/dovrin"));
  // Lies beside the real program in the current version, so only the file name differs from the
  // accepted case.
  testing::write_file(r / "versions/0.14.1/bin/other", "x");
  EXPECT_FALSE(installed_copy(r / "versions/0.14.1/bin/other"));
  fs::create_directories(dir.path / "build/desktop/main");
  testing::write_file(dir.path / "build/desktop/main/dovrin", "x");
  EXPECT_FALSE(installed_copy(dir.path / "build/desktop/main/dovrin"));
  EXPECT_FALSE(installed_copy("/usr/bin/dovrin"));
  EXPECT_FALSE(installed_copy(dir.path / "missing"));

  // `current` as a folder instead of a link.
  testing::TempDir plain("can-install-plain");
  fs::create_directories(plain.path / "versions/0.14.1/bin");
  testing::write_file(plain.path / "versions/0.14.1/bin/dovrin", "x");
  // The version folder and program are complete here; what differs from the accepted layout is
  // that `current` is no link.
  fs::create_directories(plain.path / "current");
  EXPECT_FALSE(installed_copy(plain.path / "versions/0.14.1/bin/dovrin"));

  // A root this user may not write (the superuser may write anything).
  if (::geteuid() != 0) {
    // Only R itself loses the write bit. The folders below keep theirs, so the refusal rests on
    // the root, where `current` is replaced.
    fs::permissions(r, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(installed_copy(installed));
    fs::permissions(r, fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_TRUE(running_executable());
  EXPECT_FALSE(installed_copy(*running_executable()));
}

// googletest builds a new fixture for each test, so each starts from a fresh root at 0.14.1. The
// archive lies beside R, not in it, so writing it does not alter a snapshot of R.
struct Installing : ::testing::Test {
  testing::TempDir dir{"install"};
  InstallRoot root = testing::make_install_root(dir.path / "R", "0.14.1");
  fs::path archive = dir.path / "release.tar.gz";
};

TEST_F(Installing, ANewVersionBecomesCurrent) {
  testing::make_tar_gz(archive,
                       {testing::file("bin/dovrin", "new program", 0755), testing::file("share/readme", "new")});
  auto done = install_release(root, archive, "0.15.0");
  ASSERT_TRUE(done) << done.error();
  // The target is relative to R, the same form make_install_root writes.
  EXPECT_EQ(fs::read_symlink(root.root / "current"), "versions/0.15.0");
  EXPECT_EQ(testing::read_file(current_program(root)), "new program");
  EXPECT_EQ(testing::read_file(root.root / "versions/0.14.1/bin/dovrin"), "#!/bin/sh\necho dovrin 0.14.1\n");
  // The staging folder and current.next are names used during the install; neither may outlive a
  // successful one.
  EXPECT_FALSE(fs::exists(root.root / "versions/0.15.0.staging"));
  EXPECT_FALSE(fs::exists(root.root / "current.next"));

  // The next start, as 0.15.0, removes the replaced version.
  auto next = installed_copy(root.root / "current/bin/dovrin");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->version, "0.15.0");
  // Adds the remains of an unfinished install and a partial download, so the cleanup has more to
  // remove than the replaced 0.14.1.
  fs::create_directories(root.root / "versions/0.16.0.staging/bin");
  testing::write_file(download_path(*next, "0.16.0"), "partial");
  remove_replaced(*next);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root.root / "versions")) left.push_back(e.path().filename().string());
  // The order of directory_iterator is unspecified, but with a single expected name no sorting is
  // needed.
  EXPECT_EQ(left, std::vector<std::string>{"0.15.0"});
}

TEST_F(Installing, AnyFailureLeavesTheInstalledCopyAsItWas) {
  const auto before = testing::snapshot(root.root);
  // The hostile entry is relative to versions/0.15.0.staging: two steps up is R, so ../../current
  // would hit the live `current` link. In the last case, ../0.15.0 used as a folder name would
  // leave `versions`.
  struct Case {
    std::string name;
    std::vector<Member> members;
    std::string version;
  } cases[] = {
      {"no program", {testing::file("share/readme", "x")}, "0.15.0"},
      {"program not executable", {testing::file("bin/dovrin", "x", 0644)}, "0.15.0"},
      {"program is a folder", {testing::folder("bin/dovrin/")}, "0.15.0"},
      {"program is a link", {testing::file("bin/real", "x", 0755), testing::symlink("bin/dovrin", "real")}, "0.15.0"},
      {"hostile entry after good ones",
       {testing::file("bin/dovrin", "x", 0755), testing::symlink("../../current", "/")},
       "0.15.0"},
      {"the running version", {testing::file("bin/dovrin", "x", 0755)}, "0.14.1"},
      {"not a version", {testing::file("bin/dovrin", "x", 0755)}, "../0.15.0"},
  };
  // The cases share one root on purpose: each must leave it as it was, so the same snapshot serves
  // them all.
  for (const Case& c : cases) {
    testing::make_tar_gz(archive, c.members);
    auto done = install_release(root, archive, c.version);
    EXPECT_FALSE(done) << c.name;
    EXPECT_EQ(testing::snapshot(root.root), before) << c.name;
  }
  testing::write_file(archive, "garbage");
  EXPECT_FALSE(install_release(root, archive, "0.15.0"));
  EXPECT_EQ(testing::snapshot(root.root), before);

  // A leftover staging folder of an interrupted install is replaced, and a retry works.
  fs::create_directories(root.root / "versions/0.15.0.staging/bin");
  testing::write_file(root.root / "versions/0.15.0.staging/bin/stale", "stale");
  testing::make_tar_gz(archive, {testing::file("bin/dovrin", "new", 0755)});
  ASSERT_TRUE(install_release(root, archive, "0.15.0"));
  // The staging folder takes the final name, so a file kept from the interrupted install would
  // turn up here.
  EXPECT_FALSE(fs::exists(root.root / "versions/0.15.0/bin/stale"));
}

}  // namespace
}  // namespace dovrin::desktop::updates
