// A page whose web process dies loads again (GTK and WebKit under a private X display): the process of
// the shell's pages is killed as a crash kills it, and every window sharing it (the main window and one
// made later, as the compact window is) finishes loading its page once more, in a new process, where
// without a new load the windows would stay empty for good.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "desktop/shell/page_restart.h"
#include "desktop/shell/shell.h"
#include "runtime/log.h"
#include "tests/support/child_processes.h"
#include "tests/support/shell_rig.h"

namespace {

using namespace dovrin::desktop;
using dovrin::testing::children_named;

shell::WindowSpec page_window(std::string label) {
  return {.label = std::move(label), .page = "page.html", .width = 320, .height = 240, .menubar = false};
}

class Rig : public dovrin::testing::ShellRig {
 public:
  bool start() {
    return make(dovrin::testing::one_page_options("org.dovrin.test.pagerestart", page_window("main"),
                                                  "<!doctype html><body>page</body>"));
  }

  // From now on counts the finished loads of the window `label` (main thread).
  void count_loads(const std::string& label) {
    WebKitWebView* view = shell().native_widgets(label)->view;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                       if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                     }),
                     &loads[label]);
    if (!webkit_web_view_is_loading(view)) ++loads[label];
  }

  std::map<std::string, int> loads;
};

TEST(ShellPageRestart, EveryPageOfAWebProcessThatDiedLoadsAgain) {
  Rig rig;
  if (!rig.start()) return;
  rig.run({}, [&] {
    rig.main([&] { rig.count_loads("main"); });
    rig.main([&] {
      ASSERT_TRUE(rig.shell().create_window(page_window("compact")));
      rig.count_loads("compact");
    });
    ASSERT_TRUE(rig.wait_until([&] { return rig.loads["main"] == 1 && rig.loads["compact"] == 1; }));

    // Both pages run in one web process.
    std::vector<pid_t> before = children_named("WebKitWebProces");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);

    EXPECT_TRUE(rig.wait_until([&] { return rig.loads["main"] == 2 && rig.loads["compact"] == 2; }))
        << "loads after the crash: main " << rig.loads["main"] << ", compact " << rig.loads["compact"];
    // In a new process (WebKit gives each view a process of its own once the shared one has died).
    std::vector<pid_t> after = children_named("WebKitWebProces");
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(std::ranges::count(after, before[0]), 0);
  });
}

TEST(ShellPageRestart, APageWhoseProcessDiedBeforeItsFirstLoadLoadsAgain) {
  Rig rig;
  if (!rig.start()) return;
  rig.run({}, [&] {
    rig.main([&] { rig.count_loads("main"); });
    ASSERT_TRUE(rig.wait_until([&] { return rig.loads["main"] == 1; }));
    std::vector<pid_t> before = children_named("WebKitWebProces");
    ASSERT_EQ(before.size(), 1u);
    // The new window's page joins the process and starts loading; the process dies before the main
    // thread hears anything of that load, as when a crash comes while a window opens.
    rig.main([&] {
      ASSERT_TRUE(rig.shell().create_window(page_window("compact")));
      rig.count_loads("compact");
      ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    });
    EXPECT_TRUE(rig.wait_until([&] { return rig.loads["main"] == 2 && rig.loads["compact"] == 1; }))
        << "loads after the crash: main " << rig.loads["main"] << ", compact " << rig.loads["compact"];
  });
}

TEST(ShellPageRestart, APageWhoseProcessDiesAtEveryLoadIsLeftAfterAFewTries) {
  Rig rig;
  if (!rig.start()) return;
  dovrin::log::CaptureSink log;
  int ends = 0;
  rig.run({}, [&] {
    rig.main([&] { rig.count_loads("main"); });
    ASSERT_TRUE(rig.wait_until([&] { return rig.loads["main"] == 1; }));
    rig.main([&] {
      WebKitWebView* view = rig.shell().native_widgets("main")->view;
      // Every load begun from now on never finishes (its page spins at its start) and loses its process
      // as soon as it is under way.
      WebKitUserScript* spin = webkit_user_script_new("for (;;) {}", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), spin);
      webkit_user_script_unref(spin);
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         for (pid_t pid : children_named("WebKitWebProces")) ::kill(pid, SIGKILL);
                       }),
                       nullptr);
      g_signal_connect(view, "web-process-terminated",
                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer count) {
                         ++*static_cast<int*>(count);
                       }),
                       &ends);
      for (pid_t pid : children_named("WebKitWebProces")) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    });
    // The first end comes after a finished load, so it and the next kPageLoadsAgain - 1 ends of loads
    // begun again are each followed by a new load; at the end after those the page is given up.
    ASSERT_TRUE(rig.wait_until([&] { return ends == shell::kPageLoadsAgain + 1; })) << "ends seen: " << ends;
    EXPECT_EQ(log.with_message("page ended").size(), static_cast<std::size_t>(shell::kPageLoadsAgain));
    EXPECT_EQ(log.with_message("page ended again before it loaded: not loading it any more").size(), 1u);
    EXPECT_EQ(rig.loads["main"], 1);
  });
}

}  // namespace
