#pragma once
// The call menu: a "Call" menu in the application's menu bar (just before "Window"), and the menu-bar
// item (tray icon) with the same items, both following the menu state the core loop posts.
//
//   auto menu = std::make_unique<menu::CallMenuBar>(menu::shell_hooks(shell, compact_mode, send_call));
//   menu->setup();                       // the set-up step, on the main thread
//   menu->apply(state);                  // posted by the core loop when the state changed
//
// Choosing an item is a menu event: a call command goes to `MenuHooks::send_call` and the item's mark
// is left alone (the core loop posts the state again in the same pass); "Compact Window" switches the
// compact window; the menu-bar item's "Open Dovrin" runs `show_main`. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "desktop/intent/intent.h"
#include "desktop/menu/call_items.h"
#include "desktop/menu/menu_state.h"

typedef struct _GtkApplication GtkApplication;

namespace dovrin::desktop::shell {
class Shell;
}

namespace dovrin::desktop::menu {

class Tray;

inline constexpr std::string_view kLogTarget = "dovrin_desktop::menu";

using CompactDone = std::function<void(std::expected<void, std::string>)>;

// What the menu needs of the window shell and the core.
struct MenuHooks {
  // The application to install the menu and actions on; null when there is none.
  std::function<GtkApplication*()> application;
  // Makes the model the application's menu bar in every window.
  std::function<void(GMenuModel* bar)> set_menubar;
  // A window with this label ("main", "compact") exists now.
  std::function<bool(std::string_view label)> has_window;
  // Unminimizes, shows and focuses the main window; failures are dropped.
  std::function<void()> raise_main;
  // Starts the task that turns compact mode on or off; `done` gets its result on the task's thread.
  std::function<void(bool on, CompactDone done)> compact_mode;
  // Offers a call command to the core without waiting; a refused one is lost.
  std::function<void(CallCmd cmd)> send_call;
};

// The hooks over the GTK window shell; `compact_mode` and `send_call` as above.
MenuHooks shell_hooks(shell::Shell& shell, std::function<void(bool, CompactDone)> compact_mode,
                      std::function<void(CallCmd)> send_call);

// Puts the "Call" submenu into `bar`: just before the menu whose id is the shell's Window menu id, or
// last when there is none. Answers its position.
int insert_call_menu(GMenu* bar, GMenuModel* call);

// The "Call" submenu: Mute, Deafen, Camera, Share Screen | Compact Window | Leave Channel.
GMenu* call_submenu();

class CallMenuBar final : public CallMenu {
 public:
  explicit CallMenuBar(MenuHooks hooks);
  ~CallMenuBar() override;

  // Makes the items, installs the menu bar (the shell's default menu with "Call"), the accelerators and
  // the items' actions. Fails when the shell has no application.
  std::expected<void, std::string> setup() override;
  // The items' state, then the menu-bar item: made the first time the menu-bar setting is seen on,
  // never rebuilt; its icon and tooltip follow the call, and it is shown exactly while the setting is
  // on. Nothing before a successful `setup`.
  void apply(const MenuState& state) override;
  // Leaves compact mode when the compact window is open; otherwise brings the main window forward.
  void show_main() override;
  // One chosen item by its id: the call command to send, or none (after switching the compact window or
  // showing the main window for those two ids).
  std::optional<CallCmd> on_menu_event(std::string_view id);

  // The items, once set up (tests).
  const CallItems* items() const { return items_.get(); }
  // The menu-bar item, once made.
  const Tray* tray() const { return tray_.get(); }

 private:
  static void on_activate(GSimpleAction* action, GVariant* parameter, gpointer self);

  MenuHooks hooks_;
  std::unique_ptr<CallItems> items_;
  GSimpleAction* open_ = nullptr;
  GActionGroup* app_ = nullptr;
  std::unique_ptr<Tray> tray_;
};

}  // namespace dovrin::desktop::menu
