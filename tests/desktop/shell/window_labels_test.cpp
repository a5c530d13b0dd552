// Which windows a real shell has (GTK and WebKit under a private X display), asked from a thread other
// than the main one, as the core asks on every tick: the answer follows what the main thread made and
// destroyed before the question, and comes while the main thread is busy instead of waiting for its
// loop.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/shell.h"
#include "tests/support/shell_rig.h"

namespace {

using namespace dovrin::desktop;
using namespace std::chrono_literals;

using Labels = std::vector<std::string>;

shell::WindowSpec blank_window(std::string label) {
  return {.label = std::move(label), .page = "blank.html", .width = 320, .height = 240, .menubar = false};
}

class Rig : public dovrin::testing::ShellRig {
 public:
  bool start() {
    return make(dovrin::testing::one_page_options("org.dovrin.test.windowlabels", blank_window("main"),
                                                  "<!doctype html><body></body>"));
  }

  // Both answers, asked from this thread.
  std::pair<bool, Labels> ask(const std::string& label) { return {shell().has_window(label), shell().window_labels()}; }
};

TEST(ShellWindowLabels, FollowTheWindowsTheMainThreadMakesAndDestroys) {
  Rig rig;
  if (!rig.start()) return;
  rig.run({}, [&] {
    EXPECT_EQ(rig.ask("main"), std::pair(true, Labels{"main"}));
    EXPECT_EQ(rig.ask("compact"), std::pair(false, Labels{"main"}));

    rig.main([&] { ASSERT_TRUE(rig.shell().create_window(blank_window("compact"))); });
    EXPECT_EQ(rig.ask("compact"), std::pair(true, (Labels{"main", "compact"})));

    // Asked on the main thread itself, the answer is the same.
    std::pair<bool, Labels> on_main;
    rig.main([&] { on_main = rig.ask("compact"); });
    EXPECT_EQ(on_main, std::pair(true, (Labels{"main", "compact"})));

    rig.main([&] { ASSERT_TRUE(rig.shell().close("compact")); });
    EXPECT_EQ(rig.ask("compact"), std::pair(false, Labels{"main"}));
    EXPECT_EQ(rig.ask("main"), std::pair(true, Labels{"main"}));
  });
}

TEST(ShellWindowLabels, AnsweredWhileTheMainThreadIsBusy) {
  Rig rig;
  if (!rig.start()) return;
  rig.run({}, [&] {
    // The main thread is held in a task until the answers have come (or, were they to wait for its
    // loop, until the guard gives up on them).
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(rig.shell().post([&held, released] {
      held.set_value();
      released.wait();
    }));
    held.get_future().wait();
    auto answers = std::async(std::launch::async, [&] { return rig.ask("main"); });
    const bool answered = answers.wait_for(20s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(answered) << "the question waited for the main loop";
    EXPECT_EQ(answers.get(), std::pair(true, Labels{"main"}));
  });
}

}  // namespace
