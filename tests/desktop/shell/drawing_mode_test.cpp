#include "desktop/shell/drawing_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace dovrin::desktop::shell {
namespace {

namespace fs = std::filesystem;

TEST(DrawingMode, OnlyARenderNodeCountsAsAGpu) {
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
  for (const Case& c : {Case{false, "", DrawingMode::Painted}, Case{true, "", DrawingMode::Composited},
                        Case{true, "1", DrawingMode::Painted}, Case{true, "TRUE", DrawingMode::Painted},
                        Case{true, "yes", DrawingMode::Painted}, Case{true, "0", DrawingMode::Composited},
                        Case{true, "false", DrawingMode::Composited}, Case{false, "0", DrawingMode::Painted}}) {
    EXPECT_EQ(drawing_mode(c.render_node, c.software), c.mode) << c.render_node << " '" << c.software << "'";
  }
}

TEST(DrawingMode, WithoutAGpuThePagesLayersArePaintedOnTheCpuUnlessTheUserChoseOtherwise) {
  constexpr const char* kName = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  struct Case {
    DrawingMode mode;
    const char* before;  // nullptr: unset
    const char* after;
  };
  for (const Case& c : {Case{DrawingMode::Painted, nullptr, "1"}, Case{DrawingMode::Painted, "0", "0"},
                        Case{DrawingMode::Composited, nullptr, nullptr}, Case{DrawingMode::Composited, "1", "1"}}) {
    if (c.before)
      ::setenv(kName, c.before, 1);
    else
      ::unsetenv(kName);
    set_web_process_environment(c.mode);
    const char* got = std::getenv(kName);
    EXPECT_EQ(got ? std::string(got) : "(unset)", c.after ? std::string(c.after) : "(unset)")
        << static_cast<int>(c.mode) << " with " << (c.before ? c.before : "(unset)");
  }
  ::unsetenv(kName);
}

}  // namespace
}  // namespace dovrin::desktop::shell
