// Which windows' pages share a web process (GTK and WebKit under a private X display): a window made
// with `own_process` draws its page in a process no other window joins, and every other window joins the
// oldest sharing window still there. The processes are told apart by killing them one at a time and
// seeing which windows' views lose theirs.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "desktop/shell/shell.h"
#include "tests/support/child_processes.h"
#include "tests/support/shell_rig.h"

namespace {

using namespace dovrin::desktop;
using dovrin::testing::children_named;

using Group = std::set<std::string>;

shell::WindowSpec page_window(std::string label, bool own_process = false) {
  return {.label = std::move(label),
          .page = "page.html",
          .width = 320,
          .height = 240,
          .menubar = false,
          .own_process = own_process};
}

// One step of a case: make a window (sharing or with a process of its own), or close one.
struct Step {
  enum Kind { Make, MakeOwn, Close } kind;
  std::string label;
};

struct Case {
  const char* what;
  std::vector<Step> steps;    // after the main window, which the shell makes first
  std::vector<Group> groups;  // the windows left, by the process their pages share
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Rig : public dovrin::testing::ShellRig {
 public:
  bool start() {
    return make(dovrin::testing::one_page_options("org.dovrin.test.windowprocess", page_window("main"),
                                                  "<!doctype html><body>page</body>"));
  }

  // From now on counts the finished loads of `label` and notes when its process ends (main thread).
  void watch(const std::string& label) {
    WebKitWebView* view = shell().native_widgets(label)->view;
    labels.push_back(label);
    loaded.insert({label, false});
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &loaded[label]);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                       auto* hook = static_cast<Hook*>(self);
                       hook->rig->ended.insert(hook->label);
                     }),
                     &hooks.emplace_back(Hook{this, label}));
    if (!webkit_web_view_is_loading(view)) loaded[label] = true;
  }

  std::vector<std::string> labels;
  std::map<std::string, bool> loaded;
  struct Hook {
    Rig* rig;
    std::string label;
  };
  std::list<Hook> hooks;  // stable addresses for the signal handlers
  Group ended;            // the windows whose process ended
};

const Case kCases[] = {
    {"a window of its own beside sharing ones; a sharing window made after it joins the main one",
     {{Step::Make, "screen"}, {Step::MakeOwn, "compact"}, {Step::Make, "later"}},
     {{"main", "screen", "later"}, {"compact"}}},
    {"a sharing window made when only a window of its own is left joins nothing",
     {{Step::MakeOwn, "compact"}, {Step::Close, "main"}, {Step::Make, "later"}},
     {{"compact"}, {"later"}}},
    {"two windows of their own share with nothing, not even each other",
     {{Step::MakeOwn, "one"}, {Step::MakeOwn, "two"}},
     {{"main"}, {"one"}, {"two"}}},
};

class ShellWindowProcess : public ::testing::TestWithParam<Case> {};

TEST_P(ShellWindowProcess, WindowsShareTheirProcessAsTheirSpecsSay) {
  const Case& c = GetParam();
  Rig rig;
  if (!rig.start()) return;
  rig.run({}, [&] {
    rig.main([&] { rig.watch("main"); });
    for (const auto& step : c.steps) {
      rig.main([&] {
        if (step.kind == Step::Close) {
          ASSERT_TRUE(rig.shell().close(step.label));
          std::erase(rig.labels, step.label);
          rig.loaded.erase(step.label);
        } else {
          ASSERT_TRUE(rig.shell().create_window(page_window(step.label, step.kind == Step::MakeOwn)));
          rig.watch(step.label);
        }
      });
      // Every page left has loaded before the next step, as a window opened by a user would have.
      ASSERT_TRUE(rig.wait_until([&] {
        return std::ranges::all_of(rig.loaded, [](const auto& l) { return l.second; });
      })) << step.label;
    }

    // Every process below the shell, killed one after the other: the windows whose views lose it are
    // the ones it drew.
    std::vector<Group> groups;
    const std::vector<pid_t> processes = children_named("WebKitWebProces");
    for (pid_t pid : processes) {
      rig.main([&] { rig.ended.clear(); });
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
      // WebKit tells every view of a process of its end in one go, so the first heard of is all of them.
      Group group;
      ASSERT_TRUE(rig.wait_until([&] {
        group = rig.ended;
        return !group.empty();
      })) << "no window lost process "
          << pid;
      groups.push_back(group);
    }
    std::ranges::sort(groups);
    std::vector<Group> expected = c.groups;
    std::ranges::sort(expected);
    EXPECT_EQ(groups, expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellWindowProcess, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
