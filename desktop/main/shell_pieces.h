#pragma once
// The later shell pieces the core loop and the set-up step drive, one small interface each. A piece
// not built yet is a no-op.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "appcore/state/records.h"
#include "desktop/main/intent.h"
#include "desktop/mini/mini.h"

namespace dovrin::desktop {

// The call menu's state, in the order the menu reads it.
struct MenuState {
  bool in_call = false;
  bool muted = false;  // muted or deafened
  bool deafened = false;
  bool camera = false;
  bool sharing = false;
  bool menu_bar = false;
  std::optional<std::string> channel_name;
  bool operator==(const MenuState&) const = default;
};

// Whether the push-to-talk key is registered system-wide, and why not.
struct HotkeyStatus {
  bool active = false;
  std::optional<std::string> error;
};

// The call menu and the menu-bar item (main thread).
class CallMenu {
 public:
  virtual ~CallMenu() = default;
  // Installs the menu (the set-up step); on failure the application runs without it.
  virtual std::expected<void, std::string> setup() { return {}; }
  virtual void apply(const MenuState&) {}
  virtual void show_main() {}
};

// The push-to-talk key: what the core wants registered, and how that went.
class Hotkey {
 public:
  virtual ~Hotkey() = default;
  virtual void want(const std::optional<std::string>& key) { (void)key; }
  virtual HotkeyStatus status() { return {}; }
};

// Desktop notifications and the launcher badge (core thread).
class Notices {
 public:
  virtual ~Notices() = default;
  virtual void show(const appcore::Notification& notification) { (void)notification; }
  virtual void badge(std::uint64_t count) { (void)count; }
};

// The automatic compact window: the core's call and video flags, handed on when they change (core
// thread).
class MiniWindow {
 public:
  virtual ~MiniWindow() = default;
  virtual void publish(const mini::CallVideo& flags) { (void)flags; }
};

}  // namespace dovrin::desktop
