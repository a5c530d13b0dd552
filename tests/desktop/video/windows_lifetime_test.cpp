// The mini logic's thread and the window tasks against a real window shell whose loop ends while they
// still run: once the loop has ended, closing the windows' gate must wake the waiting thread, see every
// task answered, and only then return, so that the shell can be destroyed with nothing left to touch it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/video/mini_window.h"
#include "desktop/shell/shell.h"
#include "desktop/video/video_channel.h"
#include "desktop/video/windows.h"
#include "runtime/thread.h"
#include "tests/support/xvfb_server.h"

namespace dovrin::desktop {
namespace {

using namespace std::chrono_literals;

std::size_t threads_named(const std::string& name) {
  const auto names = rt::process_thread_names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

std::string text_of(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

// The results handed to the tasks' `done`, in arrival order.
struct Results {
  std::mutex mutex;
  std::vector<std::string> texts;

  video::Done recorder() {
    return [this](std::expected<void, std::string> result) {
      std::lock_guard lock(mutex);
      texts.push_back(text_of(result));
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

TEST(WindowsLifetimeTest, WorkStillRunningWhenTheLoopEndsIsWaitedForBeforeTheShellGoes) {
  auto x = testing::XvfbServer::start(800, 600);
  ASSERT_TRUE(x) << x.error();
  ::setenv("DISPLAY", (*x)->display().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);

  shell::ShellOptions options;
  options.application_id = "org.dovrin.test.windowslifetime";
  options.single_instance = false;
  auto shell = std::make_unique<shell::Shell>(std::move(options));
  video::VideoChannel frames;
  // A mini delay far beyond the test's run: the thread is surely still waiting when the loop ends.
  video::Windows windows(*shell, frames, std::chrono::hours(1));
  (void)windows.mini().publish({.setting = true, .in_call = true, .video = true});
  Results results;
  std::size_t mini_threads = 0;

  const int status = shell->run(
      [&] {
        mini::on_main_event(windows, shell::WindowEvent::Unfocused);
        mini_threads = threads_named("mini");
        // Both tasks reach for the main thread only after the quit below has stopped the loop.
        windows.pop_out_screen(results.recorder());
        windows.compact_mode(true, results.recorder());
        shell->quit(0);
      },
      nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mini_threads, 1u);

  windows.close_and_wait();
  EXPECT_THAT(results.seen(), ::testing::ElementsAre("the event loop has ended", "the event loop has ended"));
  shell.reset();

  // The woken thread has left the shell alone and ends.
  for (int i = 0; i < 2000 && threads_named("mini") > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(threads_named("mini"), 0u);

  // After the close nothing starts: no thread on a focus loss, tasks answered on the calling thread.
  mini::on_main_event(windows, shell::WindowEvent::Unfocused);
  EXPECT_EQ(threads_named("mini"), 0u);
  const auto caller = std::this_thread::get_id();
  std::thread::id answered_on;
  windows.compact_mode(false, [&](std::expected<void, std::string> result) {
    answered_on = std::this_thread::get_id();
    EXPECT_EQ(text_of(result), "the event loop has ended");
  });
  EXPECT_EQ(answered_on, caller);
  EXPECT_EQ(text_of(windows.open_screen()), "the event loop has ended");
}

}  // namespace
}  // namespace dovrin::desktop
