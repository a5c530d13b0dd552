#include "desktop/shell/drawing_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace
}  // namespace dovrin::desktop::shell
