// The build step that names the revision in voice-test results, run as the build runs it (cmake -P) on
// a scratch repository: a new commit gives a new header, the same revision leaves the file untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/shell_command.h"

namespace dovrin::appcore::voice_test {
namespace {

namespace fs = std::filesystem;
using test::quote;
using test::read_text;

struct Stamp {
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const Stamp& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

Stamp stamp(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return Stamp{st.st_ino, st.st_mtim};
}

TEST(GitRevision, TheHeaderFollowsEachNewCommitAndIsLeftAloneOtherwise) {
  const fs::path root = fs::temp_directory_path() / ("dovrin-git-revision-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "repo");
  const fs::path header = root / "out" / "git_revision.h";
  fs::create_directories(header.parent_path());
  const std::string git = "git -C " + quote((root / "repo").string()) + " -c user.name=t -c user.email=t@t ";
  const std::string step = "cmake -DSOURCE_DIR=" + quote((root / "repo").string()) +
                           " -DOUTPUT=" + quote(header.string()) + " -P " +
                           quote((fs::path(DOVRIN_TEST_SOURCE_DIR) / "cmake" / "git_revision.cmake").string());
  const auto head = [&] {
    auto out = test::run_shell(git + "rev-parse HEAD").out;
    return out.substr(0, 7);
  };
  const auto define = [](const std::string& hash) { return "#define DOVRIN_GIT_HASH \"" + hash + "\"\n"; };

  // Outside a checkout: the zero revision.
  ASSERT_EQ(test::run_shell(step).status, 0);
  EXPECT_NE(read_text(header).find(define("0000000")), std::string::npos) << read_text(header);

  ASSERT_EQ(test::run_shell(git + "init -q && " + git + "commit -q --allow-empty -m one").status, 0);
  ASSERT_EQ(test::run_shell(step).status, 0);
  const std::string first = head();
  ASSERT_EQ(first.size(), 7u);
  EXPECT_NE(read_text(header).find(define(first)), std::string::npos) << read_text(header);

  // The same revision again: not rewritten, so nothing that includes it is compiled again.
  const Stamp before = stamp(header);
  ASSERT_EQ(test::run_shell(step).status, 0);
  EXPECT_TRUE(stamp(header) == before);

  ASSERT_EQ(test::run_shell(git + "commit -q --allow-empty -m two").status, 0);
  ASSERT_EQ(test::run_shell(step).status, 0);
  const std::string second = head();
  EXPECT_NE(second, first);
  EXPECT_NE(read_text(header).find(define(second)), std::string::npos) << read_text(header);
  fs::remove_all(root);
}

}  // namespace
}  // namespace dovrin::appcore::voice_test
