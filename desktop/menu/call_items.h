#pragma once
// The six items of the call menu, as application actions shared by the menu bar's "Call" menu and the
// menu-bar item's menu, so that one update changes both:
//
//   CallItems items;                           // disabled, unchecked
//   g_action_map_add_action(map, items.action(CallItem::Mute));
//   if (auto done = items.apply(state); !done) log::warn(...);
//
// The check items are actions with a boolean state (their mark); the two plain ones are stateless.
// Main thread only, like every GTK object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "desktop/intent/intent.h"
#include "desktop/menu/menu_state.h"

namespace dovrin::desktop::menu {

enum class CallItem : std::uint8_t { Mute, Deafen, Camera, Share, Compact, Leave };

struct CallItemSpec {
  CallItem item;
  const char* id;  // the action's name in the application's group ("app." + id)
  const char* text;
  const char* accel;  // GTK accelerator syntax
  bool check;
};

inline constexpr std::array<CallItemSpec, 6> kCallItems{{
    {CallItem::Mute, "call.mute", "Mute", "<Primary><Shift>m", true},
    {CallItem::Deafen, "call.deafen", "Deafen", "<Primary><Shift>d", true},
    {CallItem::Camera, "call.camera", "Camera", "<Primary><Shift>o", true},
    {CallItem::Share, "call.share", "Share Screen", "<Primary><Shift>e", true},
    {CallItem::Compact, "call.compact", "Compact Window", "<Primary><Shift>p", false},
    {CallItem::Leave, "call.leave", "Leave Channel", "<Primary><Shift>h", false},
}};

// The menu-bar item's own entry that brings the main window forward.
inline constexpr const char* kOpenId = "call.open";

// What choosing the item `id` asks for: a call command, the compact-window switch, the main window, or
// nothing (any other id, compared exactly).
struct MenuChoice {
  enum class Kind : std::uint8_t { None, Command, Compact, Open };
  Kind kind = Kind::None;
  CallCmd cmd = CallCmd::Mute;  // with Kind::Command
  bool operator==(const MenuChoice&) const = default;
};
MenuChoice choice_of(std::string_view id);

// The menu-bar item's tooltip for `state`: "Dovrin" without a known channel, else the channel with the
// muted or deafened mark.
std::string tooltip_of(const MenuState& state);

class CallItems {
 public:
  // The six actions, disabled and (the check items) unchecked.
  CallItems();
  ~CallItems();
  CallItems(const CallItems&) = delete;
  CallItems& operator=(const CallItems&) = delete;

  GAction* action(CallItem item) const { return G_ACTION(actions_[static_cast<std::size_t>(item)]); }

  // The ten updates of `state` (enabled in a call; mute and deafen marked only in a call, camera and
  // share whenever they run), all of them made; the first failure's text.
  std::expected<void, std::string> apply(const MenuState& state);

 private:
  std::array<GSimpleAction*, kCallItems.size()> actions_{};
};

}  // namespace dovrin::desktop::menu
