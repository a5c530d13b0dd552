#pragma once
// The menu-bar icon, drawn rather than loaded: five vertical bars with round ends like a level meter,
// cut by a diagonal slash while muted or deafened in a call. Only the alpha channel carries the shape
// (the system colours the template for the menu bar).

#include <array>
#include <cstdint>

namespace dovrin::desktop::menu {

inline constexpr int kTrayIconSize = 36;

// Row-major RGBA, 4 bytes a pixel; the colour bytes are 0.
using TrayIconImage = std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>;

// The icon at full strength (alpha 255) in a call, 120 outside one; the slash only when `in_call` and
// `muted_or_deafened`. Each pixel's alpha is its share of 16 covered sample points.
TrayIconImage draw_tray_icon(bool in_call, bool muted_or_deafened);

}  // namespace dovrin::desktop::menu
