// The dovrin program itself under Xvfb and a private session bus: a smoke run, a start without a
// display, and a run connected to the demo test server (audio on a private PulseAudio daemon) with a
// screenshot of what it shows. Skipped while the program is not part of the build.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/pulse_daemon.h"
#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

using test::quote;
using Outcome = test::CommandOutcome;

Outcome sh(const std::string& command) { return test::run_shell(command); }

fs::path binary_dir() { return std::getenv("DOVRIN_BINARY_DIR"); }
fs::path dovrin() { return binary_dir() / "desktop/main/dovrin"; }

std::string read(const fs::path& path) { return test::read_text(path); }

// XDG folders and HOME inside `home`, then `script`, under a fresh Xvfb screen and session bus.
std::string in_display(const fs::path& home, const std::string& script) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::string env = "export HOME=" + quote(home.string()) + " XDG_DATA_HOME=" + quote((home / "data").string()) +
                          " XDG_CACHE_HOME=" + quote((home / "cache").string()) +
                          " XDG_CONFIG_HOME=" + quote((home / "config").string()) +
                          " XDG_RUNTIME_DIR=" + quote((home / "run").string()) + " GTK_THEME=Adwaita; ";
  // Output goes through a file: a process left behind by a timeout must not hold the reader's pipe.
  return "timeout -k 10 120 xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- bash -c " +
         quote(env + script) + " >" + quote((home / "out.txt").string()) + " 2>" + quote((home / "err.txt").string()) +
         "; cat " + quote((home / "out.txt").string());
}

class DovrinApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(dovrin())) GTEST_SKIP() << "dovrin is not built in this tree";
    home_ = fs::temp_directory_path() /
            ("dovrin-app-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }
  fs::path home_;
};

TEST_F(DovrinApp, ASmokeRunClosesItselfAndSavesNothing) {
  const fs::path config = home_ / "cfg";
  Outcome run = sh(in_display(home_, "DOVRIN_SMOKE= timeout 10 " + quote(dovrin().string()) + " --config-dir " +
                                         quote(config.string()) + " >/dev/null; echo status=$?"));
  const std::string log = read(config / "desktop.log");
  SCOPED_TRACE(run.out + "\n--- log ---\n" + log + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("status=0"), std::string::npos);
  for (const char* line : {"desktop starting", "smoke run done, closing", "core stopped"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(config / "settings.json"));
}

TEST_F(DovrinApp, WithoutADisplayGtksErrorAndStatusOne) {
  Outcome run = sh("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quote(home_.string()) + " timeout 20 " +
                   quote(dovrin().string()) + " --config-dir " + quote((home_ / "cfg").string()) + " >/dev/null 2>" +
                   quote((home_ / "err.txt").string()) + "; echo status=$?");
  SCOPED_TRACE(read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("status=1"), std::string::npos) << run.out;
  EXPECT_NE(read(home_ / "err.txt").find("display"), std::string::npos);
}

TEST_F(DovrinApp, ConnectsToTheDemoServerAndShowsIt) {
  auto pulse = dovrin::testing::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  const fs::path config = home_ / "cfg";
  const fs::path shot = binary_dir() / "screenshots/connected.png";
  fs::create_directories(shot.parent_path());
  const std::string server = quote((binary_dir() / "tools/testserver/dovrin-testserver").string());
  const std::string log = quote((config / "desktop.log").string());
  const std::string script =
      "export PULSE_SERVER=" + quote((*pulse)->server()) + "; " + server + " --demo --token tok </dev/null >" +
      quote((home_ / "server.out").string()) + " & server=$!; for i in $(seq 50); do grep -q listening " +
      quote((home_ / "server.out").string()) + " && break; sleep 0.1; done; port=$(sed -n 's/^listening on .*://p' " +
      quote((home_ / "server.out").string()) + "); " + quote(dovrin().string()) + " --config-dir " +
      quote(config.string()) +
      " --connect 127.0.0.1:$port ann tok >/dev/null & app=$!; "
      // The screenshot also waits for the page to say hello ("ui attached").
      "for i in $(seq 300); do grep -Eq 'ui state.*conn=\"?[Cc]onnected' " +
      log + " 2>/dev/null && grep -q 'ui attached' " + log +
      " && break; sleep 0.1; done; "
      "sleep 5; import -window root " +
      quote(shot.string()) +
      "; kill -TERM $app; wait $app; echo app=$?; "
      "kill $server; wait $server";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(config / "desktop.log");
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_TRUE(std::regex_search(text, std::regex("ui state.*conn=\"?[Cc]onnected")));
  EXPECT_NE(text.find("ui attached"), std::string::npos);
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
  EXPECT_TRUE(fs::exists(config / "settings.json"));  // SIGTERM takes the normal exit, which saves
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace dovrin
