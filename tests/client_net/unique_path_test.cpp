/*
 * Checks, against real files in a temporary folder, that a free name is answered unchanged and a
 * taken one with a number added.
 */
#include "client/net/unique_path.h"

#include <fstream>

#include <gtest/gtest.h>

namespace dovrin::net::transfer {
namespace {

class UniquePath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dovrin-unique-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run's leftovers under a reused process id would occupy names and shift the expected
    // numbers.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

  std::filesystem::path dir_;
};

TEST_F(UniquePath, NeverAnswersAnExistingPath) {
  for (const char* name : {"report.pdf", "report (1).pdf", ".env", "notes", "archive.tar.gz"}) touch(name);
  // The link's target does not exist, so a check that follows links would call this name free.
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling.txt");
  struct Case {
    std::string name;
    std::string answer;
  };
  // "report (1).pdf" is taken too, hence 2; the number goes before the last extension only, and
  // ".env" counts as having none.
  const Case cases[] = {
      {"report.pdf", "report (2).pdf"}, {".env", ".env (1)"},
      {"notes", "notes (1)"},           {"archive.tar.gz", "archive.tar (1).gz"},
      {"fresh.txt", "fresh.txt"},       {"dangling.txt", "dangling (1).txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_path(dir_, c.name), dir_ / c.answer) << c.name;
}

}  // namespace
}  // namespace dovrin::net::transfer
