// The drawn menu-bar icon: its shape, strength, rounding and the slash with its gap, read at pixels
// whose coverage is worked out by hand from the bars and the slash line.

#include <gtest/gtest.h>

#include "desktop/menu/tray_icon.h"

namespace dovrin::desktop::menu {
namespace {

int alpha(const TrayIconImage& image, int x, int y) { return image[static_cast<std::size_t>((y * 36 + x) * 4 + 3)]; }

TEST(TrayIconTest, PixelsOfEachState) {
  const TrayIconImage idle = draw_tray_icon(false, false);
  const TrayIconImage idle_muted = draw_tray_icon(false, true);
  const TrayIconImage call = draw_tray_icon(true, false);
  const TrayIconImage muted = draw_tray_icon(true, true);
  EXPECT_EQ(idle, idle_muted) << "no slash outside a call";
  const struct {
    const char* what;
    int x, y;
    int idle, call, muted;
  } cases[] = {
      {"inside the middle bar", 17, 10, 120, 255, 255},
      // Between two bars, where the slash covers the 13 samples with i + j >= 2: 255·13/16 = 207.2.
      {"between two bars", 15, 18, 0, 0, 207},
      {"corner", 0, 0, 0, 0, 0},
      // The middle bar's round top: 15 of 16 samples, 120·15/16 = 112.5 rounds up.
      {"round end of the middle bar", 18, 3, 113, 239, 239},
      {"its mirror image", 17, 3, 113, 239, 239},
      {"the slash away from the bars", 8, 27, 0, 0, 255},
      {"the slash near its upper end", 31, 4, 0, 0, 255},
      {"past the slash's end", 33, 2, 0, 0, 0},
      {"a bar in the gap beside the slash", 17, 14, 120, 255, 0},
      {"the same gap on the other side", 18, 13, 120, 255, 0},
      {"a bar beyond the gap", 18, 10, 120, 255, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alpha(idle, c.x, c.y), c.idle) << c.what;
    EXPECT_EQ(alpha(call, c.x, c.y), c.call) << c.what;
    EXPECT_EQ(alpha(muted, c.x, c.y), c.muted) << c.what;
  }
}

TEST(TrayIconTest, OnlyAlphaCarriesTheShapeAndTheBarsAreSymmetric) {
  for (const bool in_call : {false, true}) {
    const TrayIconImage image = draw_tray_icon(in_call, false);
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 36; ++x) {
        const std::size_t at = static_cast<std::size_t>((y * 36 + x) * 4);
        ASSERT_EQ(image[at] | image[at + 1] | image[at + 2], 0) << x << "," << y;
        ASSERT_LE(alpha(image, x, y), in_call ? 255 : 120) << x << "," << y;
        ASSERT_EQ(alpha(image, x, y), alpha(image, 35 - x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace dovrin::desktop::menu
