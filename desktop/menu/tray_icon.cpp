#include "desktop/menu/tray_icon.h"

#include <algorithm>
#include <cmath>

namespace dovrin::desktop::menu {
namespace {

struct Bar {
  double x;
  double top;
  double bottom;
};

constexpr Bar kBars[] = {{6, 15, 21}, {12, 10, 26}, {18, 5, 31}, {24, 10, 26}, {30, 15, 21}};
constexpr double kBarRadius = 2.0;
constexpr double kSlashHalfWidth = 1.7;
// The bars stay clear this far from the slash's line, leaving a gap on both sides of it.
constexpr double kSlashClearance = 3.7;

bool on_bar(double px, double py) {
  for (const Bar& bar : kBars) {
    const double dx = px - bar.x;
    const double dy = py < bar.top ? bar.top - py : (py > bar.bottom ? py - bar.bottom : 0.0);
    if (std::hypot(dx, dy) <= kBarRadius) return true;
  }
  return false;
}

bool covered(double px, double py, bool slash) {
  if (!slash) return on_bar(px, py);
  // Distance to the line from the top right to the bottom left corner.
  const double d = std::abs(px + py - kTrayIconSize) / std::sqrt(2.0);
  if (d <= kSlashHalfWidth && px >= 4 && px <= 32) return true;
  return d > kSlashClearance && on_bar(px, py);
}

}  // namespace

TrayIconImage draw_tray_icon(bool in_call, bool muted_or_deafened) {
  const double strength = in_call ? 255.0 : 120.0;
  const bool slash = in_call && muted_or_deafened;
  TrayIconImage image{};
  for (int y = 0; y < kTrayIconSize; ++y) {
    for (int x = 0; x < kTrayIconSize; ++x) {
      int samples = 0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          if (covered(x + 0.125 + i * 0.25, y + 0.125 + j * 0.25, slash)) ++samples;
        }
      }
      const double alpha = std::min(255.0, std::round(strength * samples / 16.0));
      image[static_cast<std::size_t>((y * kTrayIconSize + x) * 4 + 3)] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

}  // namespace dovrin::desktop::menu
