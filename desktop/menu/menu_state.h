#pragma once
// The call menu as the core loop drives it: the state it shows and the interface the menu implements
// (a no-op where no menu is built).

#include <expected>
#include <optional>
#include <string>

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

// The call menu and the menu-bar item (main thread).
class CallMenu {
 public:
  virtual ~CallMenu() = default;
  // Installs the menu (the set-up step); on failure the application runs without it.
  virtual std::expected<void, std::string> setup() { return {}; }
  virtual void apply(const MenuState&) {}
  virtual void show_main() {}
};

}  // namespace dovrin::desktop
