// The process entry on a real GLib loop with the headless shell: a SIGTERM and a smoke run take the
// ordinary exit through the handshake.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include <unistd.h>

#include "desktop/main/run_app.h"
#include "desktop/shell/headless_shell.h"
#include "runtime/log.h"
#include "tests/desktop/main/fake_model.h"

namespace dovrin::desktop {
namespace {

using testing::FakeModel;

struct Outcome {
  int status = -1;
  std::vector<std::string> shutdowns;
  std::vector<log::Record> records;
};

// Runs the application with `args`; `while_running` runs on a thread of its own once the core has
// published its first View.
Outcome run(std::vector<std::string_view> args, bool smoke_env, std::function<void()> while_running) {
  // Shared with the model, which the run owns, so the entries can still be read here after the
  // model is gone.
  auto shutdowns = std::make_shared<std::vector<std::string>>();
  log::CaptureSink capture;
  std::thread helper;
  AppParts<FakeModel> parts{
      .build_shell = [&](const Args&, Desktop<FakeModel>& desktop) -> std::expected<BuiltShell, std::string> {
        if (while_running) {
          // The helper starts while the shell is being built but holds back until the first View
          // is out, so a signal it raises meets a running core. It borrows `desktop` and
          // `while_running`, which is why it is joined before this function returns.
          helper = std::thread([&desktop, &while_running] {
            while (desktop.bell().state.seq() == 0) std::this_thread::yield();
            while_running();
          });
        }
        return BuiltShell{std::make_unique<HeadlessShell>(), {}};
      },
      .make_model =
          [&](const std::optional<std::filesystem::path>&) {
            auto model = std::make_unique<FakeModel>();
            model->shutdowns = shutdowns;
            return model;
          },
  };
  Outcome outcome;
  outcome.status = run_app<FakeModel>(args, smoke_env, std::move(parts));
  // There is no thread to join when `while_running` is empty, as in a smoke run, or when the run
  // ended before it built its shell.
  if (helper.joinable()) helper.join();
  outcome.shutdowns = *shutdowns;
  outcome.records = capture.records();
  // Later log lines go to stderr again, before TearDown removes the folder that holds the run's
  // desktop.log.
  log::log_to_stderr();
  return outcome;
}

std::size_t count(const Outcome& o, std::string_view message) {
  return std::ranges::count_if(o.records, [&](const log::Record& r) { return r.message == message; });
}

class RunAppTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folders.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("dovrin-run-app-" + std::to_string(::getpid()));
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(RunAppTest, SigtermEndsWithTheCoreStoppedAndItsSettingsSaved) {
  // Neither `a` nor `b` exists yet, so the run has to make both levels.
  const std::string config = (dir_ / "a" / "b").string();
  const Outcome o = run({"dovrin", "--config-dir", config}, false, [] { ::raise(SIGTERM); });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.shutdowns, std::vector<std::string>{"shutdown save"});
  EXPECT_EQ(count(o, "core stopped"), 1u);
  // Stops the test here when nothing was logged, since the next lines index the first record.
  ASSERT_GE(o.records.size(), 1u);
  EXPECT_EQ(o.records[0].message, "desktop starting");
  EXPECT_EQ(o.records[0].field("smoke"), "false");
  EXPECT_EQ(o.records[0].field("config_dir"), config);
  EXPECT_EQ(o.records[0].field("version"), "0.14.1");
  // The folder was made with its parents and the log appended there.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a" / "b" / "desktop.log"));
}

TEST_F(RunAppTest, ASmokeRunClosesItselfAndSavesNothing) {
  const std::string config = dir_.string();
  // Smoke mode comes from the environment flag here, not from an argument. With no `while_running`
  // nothing raises a signal, so the run has to end by itself.
  const Outcome o = run({"dovrin", "--config-dir", config}, true, nullptr);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.shutdowns, std::vector<std::string>{"shutdown"});
  EXPECT_EQ(count(o, "desktop starting"), 1u);
  EXPECT_EQ(count(o, "smoke run done, closing"), 1u);
  EXPECT_EQ(count(o, "core stopped"), 1u);
}

TEST_F(RunAppTest, AnUnusableConfigurationFolderStillRuns) {
  // `file` is a regular file, so no folder `sub` can be made below it. The run must still start,
  // take SIGINT and stop its core with status 0.
  std::filesystem::create_directories(dir_);
  { std::ofstream(dir_ / "file") << "x"; }
  const Outcome o = run({"dovrin", "--config-dir", (dir_ / "file" / "sub").string()}, false, [] { ::raise(SIGINT); });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(count(o, "core stopped"), 1u);
}

// The updater's restart comes after the exit even when the core takes longer than the exit waits for
// it: the process then ends without the core, through the same last step.
TEST(RunAppDeathTest, TheLastStepRunsWhenTheCoreDoesNotStopInTime) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking,
  // which matters because the statement under test starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string config =
      (std::filesystem::temp_directory_path() / ("dovrin-run-app-stuck-" + std::to_string(::getpid()))).string();
  const auto stuck_core_run = [&config] {
    AppParts<FakeModel> parts{
        .build_shell = [](const Args&, Desktop<FakeModel>& desktop) -> std::expected<BuiltShell, std::string> {
          // Detached because the stuck run ends by leaving the process, so there is no point at
          // which it could be joined.
          std::thread([&desktop] {
            while (desktop.bell().state.seq() == 0) std::this_thread::yield();
            ::raise(SIGTERM);
          }).detach();
          return BuiltShell{std::make_unique<HeadlessShell>(), {}};
        },
        .make_model =
            [](const std::optional<std::filesystem::path>&) {
              auto model = std::make_unique<FakeModel>();
              // Nothing counts this latch down, so the model's shutdown blocks for good and the
              // exit has to give up waiting for the core.
              model->while_shutting_down = [] {
                static std::latch never(1);
                never.wait();
              };
              return model;
            },
        .on_end =
            [](int status) {
              // The test matches this text and the exit code together: status 0 is handed in and
              // printed, and the 42 returned here becomes the process's exit code.
              std::fprintf(stderr, "last step after status %d\n", status);
              return 42;
            },
    };
    const std::string_view args[] = {"dovrin", "--config-dir", config};
    // EXPECT_EXIT needs a statement that leaves the process, so a status that run_app returns is
    // passed on as the exit code.
    std::exit(run_app<FakeModel>(args, false, std::move(parts)));
  };
  EXPECT_EXIT(stuck_core_run(), ::testing::ExitedWithCode(42), "last step after status 0");
  std::filesystem::remove_all(config);
}

TEST(ContextThreadTest, AThrowingBuildIsAPanicAndTheStackIsLargeEnough) {
  EXPECT_EQ(on_context_thread([] { throw std::runtime_error("x"); }), std::unexpected(ContextFailure::Panicked));
  EXPECT_EQ(describe(ContextFailure::Panicked), "the generated context panicked during its creation");
  EXPECT_TRUE(on_context_thread([] {
    // 6u << 20 is 6291456 bytes, or 6 MiB. Writing the first and the last byte touches both ends
    // of the array, and volatile keeps the compiler from dropping the writes.
    volatile char big[6u << 20];  // more than a small thread stack holds
    big[0] = 1;
    big[sizeof big - 1] = 1;
  }));
}

// An empty list is a valid answer and differs from nullopt, which stands for text that is not a
// list of strings: a bare string, an object, a list holding a number, or a list that is never
// closed.
TEST(DeepLinkTest, OnlyAJsonListOfTextsReads) {
  EXPECT_EQ(read_link_list(R"(["dovrin://a","dovrin://b"])"), (std::vector<std::string>{"dovrin://a", "dovrin://b"}));
  EXPECT_EQ(read_link_list("[]"), std::vector<std::string>{});
  EXPECT_EQ(read_link_list(R"("dovrin://a")"), std::nullopt);
  EXPECT_EQ(read_link_list(R"({"url":"x"})"), std::nullopt);
  EXPECT_EQ(read_link_list("[1]"), std::nullopt);
  EXPECT_EQ(read_link_list("[\"a\""), std::nullopt);
}

}  // namespace
}  // namespace dovrin::desktop
