#pragma once
// The window shell's default application menu and the two actions behind it, which the shell installs
// on its application at start-up:
//
//   GMenu* bar = shell::default_app_menu();            // "File" (Quit), "Window" (Minimize)
//   g_menu_insert_submenu(bar, shell::menu_position(G_MENU_MODEL(bar), shell::kWindowMenuId), ...);
//   gtk_application_set_menubar(app, G_MENU_MODEL(bar));
//
// A menu of the bar is recognised by the text attribute `kMenuIdAttribute` of its item, not by its
// label.

#include <gio/gio.h>

namespace dovrin::desktop::shell {

inline constexpr const char* kMenuIdAttribute = "dovrin-id";
inline constexpr const char* kFileMenuId = "file";
inline constexpr const char* kWindowMenuId = "window";

// The application actions the default menu names ("app.quit", "app.minimize").
inline constexpr const char* kQuitAction = "quit";
inline constexpr const char* kMinimizeAction = "minimize";

// A new menu bar model: "File" with "Quit" (Ctrl+Q), then "Window" with "Minimize". The caller owns the
// reference.
GMenu* default_app_menu();

// The position of the bar's item whose `kMenuIdAttribute` is `id`; none (-1) when no item has it.
int menu_position(GMenuModel* bar, const char* id);

}  // namespace dovrin::desktop::shell
