#pragma once
// shellprobe's call menu and push-to-talk key commands (see shellprobe.cpp).

#include <span>
#include <string_view>

namespace dovrin::shellprobe {

// tray-icon idle|call|muted: the menu-bar icon's alpha values, 36 lines of 36, then "sum N".
// Status 2 for another argument.
int probe_tray_icon(std::span<const std::string_view> args);
// ptt-key: each line as a push-to-talk combination: OK, or "ERR {the settings' text}".
int probe_ptt_key();

}  // namespace dovrin::shellprobe
