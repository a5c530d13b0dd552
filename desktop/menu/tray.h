#pragma once
// The menu-bar item on Linux: a status-notifier item (libayatana-appindicator) with the id "call",
// whose menu holds "Open Dovrin", the call items and "Quit Dovrin":
//
//   auto tray = Tray::make(items, open, app_actions);   // once the menu-bar setting is seen on
//   tray->update(state);                                 // icon, title, shown or not
//
// The indicator takes only icon files, and neither a template image nor a tooltip: the drawn icon's
// shape is coloured one fixed light colour and written as a PNG into a private folder under the user's
// runtime folder, under a new name whenever the picture changes (the old file is removed), and the
// tooltip text is shown as the item's title. Its menu's entries follow the shared actions' enabled
// state and marks; choosing one activates its action. Main thread only.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "desktop/menu/call_items.h"
#include "desktop/menu/menu_state.h"
#include "desktop/menu/tray_icon.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace dovrin::desktop::menu {

// The colour the icon's shape is drawn in (RGB): light, for the dark panels most desktops have.
inline constexpr std::uint8_t kTrayIconColour[3] = {0xF2, 0xF2, 0xF2};

// The drawn icon as RGBA with the shape in `kTrayIconColour`.
TrayIconImage coloured_tray_icon(bool in_call, bool muted_or_deafened);

class Tray {
 public:
  // Makes the indicator "call" with its eleven entries: "Open Dovrin" (`open`), separator, the four
  // check items, "Compact Window", separator, "Leave Channel", separator, "Quit Dovrin" (the action
  // "quit" of `app`). Hidden (passive) until the first `update`. Fails when the icon folder or the
  // first icon cannot be made.
  static std::expected<std::unique_ptr<Tray>, std::string> make(const CallItems& items, GAction* open,
                                                                GActionGroup* app, const MenuState& state);
  // Removes the icon folder.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The icon for the call, the title (the tooltip text), then active exactly when the menu-bar setting
  // is on. Stops at the first failure and answers its text.
  std::expected<void, std::string> update(const MenuState& state);

  // The current icon file.
  const std::string& icon_file() const { return icon_file_; }

 private:
  struct Entry;
  Tray() = default;
  std::expected<void, std::string> write_icon(const MenuState& state);

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::string folder_;
  std::string icon_file_;
  TrayIconImage icon_{};
  unsigned serial_ = 0;
};

}  // namespace dovrin::desktop::menu
