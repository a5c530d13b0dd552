/*
 * Checks in a real directory how a finished download gets its final name. unique_path looks for a
 * free name by putting a number before the last extension; move_into_place first cleans the name
 * it is given, then moves the part file to a free one. Each test has its own directory, emptied
 * before and deleted after.
 */
#include "client/net/unique_path.h"

#include <fstream>

#include <gtest/gtest.h>

namespace dovrin::net::transfer {
namespace {

class UniquePath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dovrin-unique-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

  std::filesystem::path dir_;
};

TEST_F(UniquePath, NeverAnswersAnExistingPath) {
  for (const char* name : {"report.pdf", "report (1).pdf", ".env", "notes", "archive.tar.gz"}) touch(name);
  // The link's target does not exist, so a check that follows links would call the name free; it
  // still counts as taken.
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling.txt");
  struct Case {
    std::string name;
    std::string answer;
  };
  // "report (1).pdf" exists as well, so the count goes on to 2. The leading dot of ".env" does not
  // start an extension.
  const Case cases[] = {
      {"report.pdf", "report (2).pdf"},         {".env", ".env (1)"},       {"notes", "notes (1)"},
      {"archive.tar.gz", "archive.tar (1).gz"}, {"fresh.txt", "fresh.txt"}, {"dangling.txt", "dangling (1).txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_path(dir_, c.name), dir_ / c.answer) << c.name;
}

// A finished download moves in under its cleaned name, never over an existing file.
TEST_F(UniquePath, MoveIntoPlaceCleansTheNameAndKeepsExistingFiles) {
  touch("x.txt");
  const auto part = [&](const std::string& content) {
    const auto path = dir_ / ".dovrin-download-1.part";
    std::ofstream(path) << content;
    return path;
  };
  auto first = move_into_place(part("one"), dir_, "../../x.txt", 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir_ / "x (1).txt");
  // Nothing follows the slash, so the name is built from the id, 42.
  auto second = move_into_place(part("two"), dir_, "dir/", 42);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir_ / "file-42");
  // Dots alone give no usable name either, and the step before already took "file-42", so the
  // order of these calls matters.
  auto third = move_into_place(part("three"), dir_, "...", 42);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, dir_ / "file-42 (1)");

  std::ifstream kept(dir_ / "x.txt");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "x");  // the file that was there first is untouched
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".dovrin-download-1.part"));

  auto missing = move_into_place(dir_ / "no-such.part", dir_, "a.txt", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace dovrin::net::transfer
