// Running programs from tests: run_shell gives the shell's output and status, and returns only once
// every process the command started has ended, so a test can remove the files they used.

#include "tests/support/shell_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

namespace dovrin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RunShell, GivesTheShellsOutputAndStatus) {
  const struct {
    const char* command;
    const char* out;
    int status;
  } cases[] = {
      {"echo one; echo two", "one\ntwo\n", 0},
      {"printf 'x'; exit 3", "x", 3},
      {"echo before; kill -TERM $$", "before\n", -1},  // not a normal exit
      {"echo quiet >/dev/null", "", 0},
  };
  for (const auto& c : cases) {
    const CommandOutcome got = run_shell(c.command);
    EXPECT_EQ(got.out, c.out) << c.command;
    EXPECT_EQ(got.status, c.status) << c.command;
  }
}

TEST(RunShell, ReturnsOnceTheProcessesTheCommandLeftInTheBackgroundEnded) {
  const fs::path dir = fs::temp_directory_path() / ("dovrin-run-shell-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Two writers left in the background, one by a shell that ends at once and one a level further down,
  // write into the folder after the command's shell has ended; neither holds the output.
  const std::string late = "(sleep 0.3; echo late > \"$1\") >/dev/null 2>&1 &";
  const CommandOutcome got = run_shell("sh -c " + quote(late) + " sh " + quote((dir / "background").string()) +
                                       "; sh -c " + quote("sh -c " + quote(late) + " sh \"$1\"") + " sh " +
                                       quote((dir / "orphan").string()) + "; echo ended");
  EXPECT_EQ(got.out, "ended\n");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(read_text(dir / "background"), "late\n");
  EXPECT_EQ(read_text(dir / "orphan"), "late\n");
  fs::remove_all(dir);
}

TEST(RunShell, KillsWhatTheCommandLeftRunningPastTheLimit) {
  const CommandOutcome got = run_shell("sleep 600 >/dev/null 2>&1 & echo $!", 100ms);
  EXPECT_EQ(got.status, 0);
  const pid_t left = std::stoi(got.out);
  ASSERT_GT(left, 0);
  EXPECT_NE(::kill(left, 0), 0) << "the sleep still runs";
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace dovrin::test
