/*
 * Checks how the shell chooses between painting pages on the CPU and compositing them on a GPU,
 * and what environment it gives the web processes for that choice. The tests take the steps one by
 * one: finding a render node in a folder, turning that and a software setting into a DrawingMode,
 * and setting variables for the mode. The last step works on this process's own environment, so
 * the tests must clean up after themselves.
 */
#include "desktop/shell/drawing_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace dovrin::desktop::shell {
namespace {

namespace fs = std::filesystem;

TEST(DrawingMode, OnlyARenderNodeCountsAsAGpu) {
  // The process id keeps concurrent runs apart; clearing the folder first removes what an earlier
  // run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("dovrin-dri-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "a missing folder";
  fs::create_directories(dir / "by-path");
  std::ofstream(dir / "card0").put('x');
  EXPECT_FALSE(has_render_node(dir)) << "a display card alone renders nothing";
  std::ofstream(dir / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dir));
  fs::remove_all(dir);
}

TEST(DrawingMode, SoftwareGlPaintsAndAGpuComposites) {
  struct Case {
    bool render_node;
    const char* software;
    DrawingMode mode;
  };
  // Without a render node the result is Painted whatever the setting says, even "0". With one, an
  // empty string, "0" and "false" keep Composited, while "1", "TRUE" and "yes" turn it to Painted.
  for (const Case& c : {Case{false, "", DrawingMode::Painted}, Case{true, "", DrawingMode::Composited},
                        Case{true, "1", DrawingMode::Painted}, Case{true, "TRUE", DrawingMode::Painted},
                        Case{true, "yes", DrawingMode::Painted}, Case{true, "0", DrawingMode::Composited},
                        Case{true, "false", DrawingMode::Composited}, Case{false, "0", DrawingMode::Painted}}) {
    EXPECT_EQ(drawing_mode(c.render_node, c.software), c.mode) << c.render_node << " '" << c.software << "'";
  }
}

// The web processes' environment for `mode` as the variable `name` reads after
// set_web_process_environment, from `before` (nullptr: unset); "(unset)" when it is unset. The name is
// among those it answers exactly when it set the variable itself.
struct EnvCase {
  DrawingMode mode;
  const char* before;
  std::string after;
};

void expect_environment(const char* name, std::initializer_list<EnvCase> cases) {
  for (const EnvCase& c : cases) {
    // Each case fixes its own starting state, because the call under test may have left the
    // variable set in the case before.
    if (c.before)
      ::setenv(name, c.before, 1);
    else
      ::unsetenv(name);
    const std::vector<std::string> set = set_web_process_environment(c.mode);
    const char* got = std::getenv(name);
    EXPECT_EQ(got ? std::string(got) : "(unset)", c.after)
        << name << ", mode " << static_cast<int>(c.mode) << " with " << (c.before ? c.before : "(unset)");
    EXPECT_EQ(std::ranges::count(set, name), c.before == nullptr && c.after != "(unset)" ? 1 : 0)
        << name << ", mode " << static_cast<int>(c.mode);
  }
  ::unsetenv(name);
}

TEST(DrawingMode, WithoutAGpuThePagesLayersArePaintedOnTheCpuUnlessTheUserChoseOtherwise) {
  expect_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING", {{DrawingMode::Painted, nullptr, "1"},
                                                          {DrawingMode::Painted, "0", "0"},
                                                          {DrawingMode::Composited, nullptr, "(unset)"},
                                                          {DrawingMode::Composited, "1", "1"}});
}

TEST(DrawingMode, InEitherModeThePagesJsHeapCollectsEarlyUnlessTheUserChoseOtherwise) {
  // expect_environment clears just the name it was given. The Painted case also sets
  // WEBKIT_SKIA_ENABLE_CPU_RENDERING when that is unset, so this test removes it separately at its
  // end.
  expect_environment("JSC_largeHeapSize", {{DrawingMode::Painted, nullptr, kPageHeapSize},
                                           {DrawingMode::Composited, nullptr, kPageHeapSize},
                                           {DrawingMode::Composited, "33554432", "33554432"}});
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

}  // namespace
}  // namespace dovrin::desktop::shell
