// The process entry on a real GLib loop with the real application core and view model (no server, no
// display): a SIGTERM saves the settings, a smoke run saves nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "desktop/main/app_model.h"
#include "desktop/main/run_app.h"
#include "desktop/shell/headless_shell.h"
#include "runtime/log.h"

namespace dovrin::desktop {
namespace {

class RealCoreTest : public ::testing::Test {
 protected:
  // Runs the application with `args`; `while_running` runs on a thread of its own once the core has
  // published its first View.
  int run(std::vector<std::string_view> args, bool smoke_env, std::function<void(Desktop<AppModel>&)> while_running) {
    std::thread helper;
    AppParts<AppModel> parts{
        .build_shell = [&](const Args&, Desktop<AppModel>& desktop) -> std::expected<BuiltShell, std::string> {
          if (while_running) {
            helper = std::thread([&desktop, &while_running] {
              while (desktop.bell().state.seq() == 0) std::this_thread::yield();
              while_running(desktop);
            });
          }
          return BuiltShell{std::make_unique<HeadlessShell>(), {}};
        },
        .make_model = [](const std::optional<std::filesystem::path>& dir) { return std::make_unique<AppModel>(dir); },
    };
    const int status = run_app<AppModel>(args, smoke_env, std::move(parts));
    if (helper.joinable()) helper.join();
    log::log_to_stderr();
    return status;
  }

  std::size_t count(std::string_view message) const { return capture_.with_message(message).size(); }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("dovrin-real-core-" + std::to_string(::getpid()));
  log::CaptureSink capture_;
};

TEST_F(RealCoreTest, SigtermStopsTheCoreAndSavesTheSettings) {
  const int status = run({"dovrin", "--config-dir", dir_.string()}, false, [](Desktop<AppModel>& desktop) {
    EXPECT_EQ(
        latest("levels", 0, desktop.bell()),
        R"({"seq":1,"value":{"preDb":-100.0,"postDb":-100.0,"postFrameDb":-100.0,"transmitting":false,"speakers":[]}})");
    ::raise(SIGTERM);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count("core stopped"), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "settings.json"));
}

TEST_F(RealCoreTest, ASmokeRunLogsItsThreeRecordsAndSavesNothing) {
  const int status = run({"dovrin", "--config-dir", dir_.string(), "--smoke"}, false, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count("desktop starting"), 1u);
  EXPECT_EQ(count("smoke run done, closing"), 1u);
  EXPECT_EQ(count("core stopped"), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "desktop.log"));
}

}  // namespace
}  // namespace dovrin::desktop
