#pragma once
// The whole widget pixels that cover a box of the page's CSS pixels at the web view's zoom, for asking
// GTK to draw that box again: the edges rounded outwards, one pixel more to the right and below and
// `pad` more to the left and above, and coordinates far outside the window held to what an int carries.

#include <algorithm>
#include <cmath>

namespace dovrin::desktop::native_video {

struct WidgetBox {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const WidgetBox&) const = default;
};

inline WidgetBox widget_box(double x, double y, double w, double h, double zoom, int pad = 0) {
  constexpr double kFar = 1 << 24;
  const auto at = [&](double v) { return static_cast<int>(std::clamp(std::floor(v * zoom), -kFar, kFar)); };
  const auto end = [&](double v) { return static_cast<int>(std::clamp(std::ceil(v * zoom), -kFar, kFar)); };
  const int left = at(x) - pad, top = at(y) - pad;
  return {left, top, end(x + w) - left + 1, end(y + h) - top + 1};
}

}  // namespace dovrin::desktop::native_video
