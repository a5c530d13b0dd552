/*
 * Builds the tray item and its GTK menu, and keeps both in step with the shared actions and the
 * menu state. `make` creates the icon folder and first icon, then the entries, and the indicator
 * last, because it needs both the icon's path and the menu. From then on two paths run side by
 * side: signals from the actions reach an entry's `sync`, while `update` carries the icon, title
 * and visibility. The entries' addresses are the data of their signal handlers, so an entry must
 * stay in place until its action handlers are disconnected.
 */
#include "desktop/menu/tray.h"

#include <gtk/gtk.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "runtime/identity.h"
#include "runtime/try.h"

namespace dovrin::desktop::menu {

TrayIconImage coloured_tray_icon(bool in_call, bool muted_or_deafened) {
  TrayIconImage image = draw_tray_icon(in_call, muted_or_deafened);
  // Steps one RGBA pixel at a time and leaves byte 3, the alpha that carries the shape, as drawn.
  for (std::size_t i = 0; i < image.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) image[i + c] = kTrayIconColour[c];
  }
  return image;
}

// One entry of the menu and the action it stands for: the widget follows the action's enabled state
// and mark, and choosing it activates the action.
struct Tray::Entry {
  GtkWidget* widget = nullptr;  // owned by the menu
  GAction* action = nullptr;    // a reference of ours
  GActionGroup* group = nullptr;
  std::string group_action;  // activated in `group` when there is no `action`
  gulong activated = 0;
  gulong enabled_changed = 0;
  gulong state_changed = 0;

  // The actions are shared and can outlive the entry, so its handlers must go before its memory
  // does. `state_changed` is 0 unless the entry is a check item with an action.
  ~Entry() {
    if (!action) return;
    g_signal_handler_disconnect(action, enabled_changed);
    if (state_changed) g_signal_handler_disconnect(action, state_changed);
    g_object_unref(action);
  }

  bool check() const { return GTK_IS_CHECK_MENU_ITEM(widget); }

  void sync() {
    if (!action) return;
    gtk_widget_set_sensitive(widget, g_action_get_enabled(action));
    if (!check()) return;
    // A new reference, or null for an action without state, which reads as unmarked.
    GVariant* state = g_action_get_state(action);
    const bool on = state && g_variant_get_boolean(state);
    if (state) g_variant_unref(state);
    // Setting the mark is itself an activation of the item: not a choice of the user's.
    g_signal_handler_block(widget, activated);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), on);
    g_signal_handler_unblock(widget, activated);
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (entry->action) {
      g_action_activate(entry->action, nullptr);
    } else {
      g_action_group_activate_action(entry->group, entry->group_action.c_str(), nullptr);
    }
    // The mark the item set on itself stays the action's until the menu state says otherwise.
    entry->sync();
  }

  static void on_action_changed(GObject*, GParamSpec*, gpointer data) { static_cast<Entry*>(data)->sync(); }
};

std::expected<std::unique_ptr<Tray>, std::string> Tray::make(const CallItems& items, GAction* open, GActionGroup* app,
                                                             const MenuState& state) {
  std::unique_ptr<Tray> tray(new Tray());
  std::string folder = fmt::format("{}/dovrin-tray-XXXXXX", g_get_user_runtime_dir());
  // Replaces the X's in place, so `folder` then holds the real name. `folder_` is set only after
  // success, so the destructor never removes a folder that was not made.
  if (!g_mkdtemp_full(folder.data(), 0700))
    return std::unexpected(fmt::format("could not make the icon folder {}: {}", folder, std::strerror(errno)));
  tray->folder_ = std::move(folder);
  // There is no indicator yet, so this only writes the file; its path goes to `app_indicator_new`
  // below. On failure the tray's destructor removes the folder.
  TRY(tray->write_icon(state));

  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  auto add = [&](GtkWidget* widget, GAction* action, const char* group_action) {
    auto entry = std::make_unique<Entry>();
    entry->widget = widget;
    if (action) {
      entry->action = G_ACTION(g_object_ref(action));
      entry->enabled_changed =
          g_signal_connect(action, "notify::enabled", G_CALLBACK(&Entry::on_action_changed), entry.get());
      if (entry->check())
        entry->state_changed =
            g_signal_connect(action, "notify::state", G_CALLBACK(&Entry::on_action_changed), entry.get());
    } else {
      // Held without a reference: `app` must outlive the tray.
      entry->group = app;
      entry->group_action = group_action;
    }
    // Runs after GTK has flipped a check item's own mark, so the `sync` in the handler can put it
    // back. It must be connected before the first `sync`, which blocks it by this id.
    entry->activated = g_signal_connect_after(widget, "activate", G_CALLBACK(&Entry::on_activate), entry.get());
    entry->sync();
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
    tray->entries_.push_back(std::move(entry));
  };
  auto separator = [&] { gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), gtk_separator_menu_item_new()); };

  add(gtk_menu_item_new_with_label("Open Dovrin"), open, nullptr);
  separator();
  for (const CallItemSpec& spec : kCallItems) {
    if (spec.item == CallItem::Leave) separator();
    GtkWidget* widget =
        spec.check ? gtk_check_menu_item_new_with_label(spec.text) : gtk_menu_item_new_with_label(spec.text);
    add(widget, items.action(spec.item), nullptr);
  }
  separator();
  add(gtk_menu_item_new_with_label("Quit Dovrin"), nullptr, "quit");
  gtk_widget_show_all(tray->menu_);

  tray->indicator_ = app_indicator_new(identity::kProgramName.data(), tray->icon_file_.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_PASSIVE);
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  return tray;
}

// The entries go before the menu because an action's signal would otherwise reach a destroyed
// widget. The icon goes before the folder, since only an empty folder can be removed.
Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  entries_.clear();
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!icon_file_.empty()) g_remove(icon_file_.c_str());
  if (!folder_.empty()) g_rmdir(folder_.c_str());
}

std::expected<void, std::string> Tray::write_icon(const MenuState& state) {
  const TrayIconImage image = coloured_tray_icon(state.in_call, state.in_call && state.muted);
  // Deafening while already muted, for instance, gives the same picture, so the file stays. The
  // first call has no file and writes one regardless.
  if (!icon_file_.empty() && image == icon_) return {};
  const std::string file = fmt::format("{}/call-{}.png", folder_, ++serial_);
  // The pixbuf borrows the bytes of `image` without copying them, so it must be released before
  // `image` goes out of scope. A row is 36 * 4 = 144 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.data(), GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconSize, kTrayIconSize,
                                               kTrayIconSize * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = fmt::format("could not write the icon {}: {}", file, error->message);
    g_error_free(error);
    // Drops a partly written file. `icon_file_` and `icon_` still describe the old icon, so the
    // next update tries again under a new number.
    g_remove(file.c_str());
    return std::unexpected(std::move(text));
  }
  // The indicator moves to the new file before the old one is deleted, so it is never left naming
  // a removed file.
  if (indicator_) app_indicator_set_icon_full(indicator_, file.c_str(), "Dovrin");
  if (!icon_file_.empty()) g_remove(icon_file_.c_str());
  icon_file_ = file;
  icon_ = image;
  return {};
}

std::expected<void, std::string> Tray::update(const MenuState& state) {
  // A failed icon leaves the title and the visibility as they were.
  if (auto icon = write_icon(state); !icon) return icon;
  app_indicator_set_title(indicator_, tooltip_of(state).c_str());
  app_indicator_set_status(indicator_, state.menu_bar ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

}  // namespace dovrin::desktop::menu
