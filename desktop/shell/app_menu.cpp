/*
 * Builds the default menu bar as a GMenu model and finds a menu in it again through the id
 * attribute that add_menu put on its item.
 */
#include "desktop/shell/app_menu.h"

#include <string_view>

namespace dovrin::desktop::shell {
namespace {

void add_menu(GMenu* bar, const char* label, const char* id, GMenu* menu) {
  GMenuItem* item = g_menu_item_new_submenu(label, G_MENU_MODEL(menu));
  g_menu_item_set_attribute(item, kMenuIdAttribute, "s", id);
  g_menu_append_item(bar, item);
  // The bar keeps its own references, so both local ones end here; the caller hands over `menu`
  // and must not use it afterwards.
  g_object_unref(item);
  g_object_unref(menu);
}

}  // namespace

GMenu* default_app_menu() {
  GMenu* bar = g_menu_new();
  GMenu* file = g_menu_new();
  g_menu_append(file, "Quit", "app.quit");
  add_menu(bar, "File", kFileMenuId, file);
  GMenu* window = g_menu_new();
  g_menu_append(window, "Minimize", "app.minimize");
  add_menu(bar, "Window", kWindowMenuId, window);
  return bar;
}

int menu_position(GMenuModel* bar, const char* id) {
  const int n = g_menu_model_get_n_items(bar);
  for (int i = 0; i < n; ++i) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(bar, i, kMenuIdAttribute, "s", &value)) continue;
    // Compared before the free, because the view reads `value` in place.
    const bool match = std::string_view(value) == id;
    g_free(value);
    if (match) return i;
  }
  return -1;
}

}  // namespace dovrin::desktop::shell
