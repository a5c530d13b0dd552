// scripts/run.sh on a user's machine: a HOME with saved settings, under an Xvfb screen, a private session
// bus and a private PulseAudio daemon. The script runs what this build holds (DOVRIN_RUN_PREBUILT=1, so
// it neither configures nor builds the tree the tests run from) with a smoke run of the window, and
// nothing under HOME may change: not the saved settings, and no log, cache or web-view data beside them.
// Skipped while the program is not part of the build.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/pulse_daemon.h"
#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

using test::quote;

// Every file under `root` with its bytes, and every folder (with no bytes), by path below `root`.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    entries[name] = entry.is_regular_file() ? test::read_text(entry.path()) : std::string("<folder>");
  }
  return entries;
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(test::binary_dir() / "desktop/main/dovrin")) GTEST_SKIP() << "dovrin is not built in this tree";
    dir_ = fs::temp_directory_path() / ("dovrin-run-script-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home/.config/dovrin");
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(RunScript, LeavesTheUsersHomeAsItWas) {
  auto pulse = testing::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  const fs::path home = dir_ / "home";
  const fs::path run = dir_ / "run";
  // What a user who has connected to a server of their own keeps, byte for byte.
  std::ofstream(home / ".config/dovrin/settings.json")
      << "{\n  \"server\": \"chat.example.org:47000\",\n  \"name\": \"mine\",\n  \"token\": \"kept-token\",\n"
         "  \"auto_connect\": true\n}\n";
  std::ofstream(home / ".config/dovrin/desktop.log") << "an earlier run's log\n";
  // A desktop session's home has the sound server's cookie (the sound library writes one where none is).
  fs::create_directories(home / ".config/pulse");
  std::ofstream(home / ".config/pulse/cookie", std::ios::binary) << std::string(256, '\x5a');
  const auto before = tree(home);

  const std::string env =
      "export HOME=" + quote(home.string()) + " XDG_RUNTIME_DIR=" + quote((dir_ / "runtime").string()) +
      " PULSE_SERVER=" + quote((*pulse)->server()) + " DOVRIN_BUILD_DIR=" + quote(test::binary_dir().string()) +
      " DOVRIN_RUN_DIR=" + quote(run.string()) +
      " DOVRIN_RUN_PREBUILT=1 DOVRIN_NAME=ann GTK_THEME=Adwaita NO_AT_BRIDGE=1; "
      "unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME DOVRIN_SMOKE; ";
  const std::string script = env + "bash " + quote((test::source_dir() / "scripts/run.sh").string()) + " --smoke";
  const auto outcome =
      test::run_shell("timeout -k 10 120 " + test::with_own_display("1280x800x24") + "dbus-run-session -- bash -c " +
                      quote(script) + " >" + quote((dir_ / "out.txt").string()) + " 2>&1; echo status=$?");
  const std::string log = test::read_text(run / "config/desktop.log");
  SCOPED_TRACE(test::read_text(dir_ / "out.txt") + "\n--- log ---\n" + log);
  EXPECT_NE(outcome.out.find("status=0"), std::string::npos) << outcome.out;

  EXPECT_EQ(tree(home), before);
  // The window ran, on the run folder, connected to the script's own server.
  EXPECT_NE(log.find("smoke run done, closing"), std::string::npos);
  EXPECT_NE(test::read_text(run / "testserver.out").find("listening on 127.0.0.1:"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(run / "cache"));
  EXPECT_TRUE(fs::is_directory(run / "data"));
}

}  // namespace
}  // namespace dovrin
