/*
 * Builds the "Call" menu, puts its actions on the GTK application and turns their activation into
 * work. Call commands go out through the send_call hook, while the compact and open entries are
 * handled here through the window hooks. In the other direction, apply carries the core's state to
 * the actions and to the tray item. The setup step must succeed first, since until then apply does
 * nothing.
 */
#include "desktop/menu/call_menu.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "desktop/shell/app_menu.h"
#include "desktop/shell/shell.h"
#include "desktop/menu/tray.h"
#include "runtime/log.h"

namespace dovrin::desktop::menu {
namespace {

GMenuItem* item_of(const CallItemSpec& spec) {
  return g_menu_item_new(spec.text, fmt::format("app.{}", spec.id).c_str());
}

}  // namespace

// The hooks keep a reference to the shell, so it must outlive whatever holds them.
MenuHooks shell_hooks(shell::Shell& shell, std::function<void(bool, CompactDone)> compact_mode,
                      std::function<void(CallCmd)> send_call) {
  return MenuHooks{
      .application = [&shell] { return shell.application(); },
      .set_menubar = [&shell](GMenuModel* bar) { shell.set_menubar(bar); },
      .has_window = [&shell](std::string_view label) { return shell.has_window(label); },
      .raise_main =
          [&shell] {
            (void)shell.unminimize("main");
            (void)shell.show("main");
            (void)shell.focus("main");
          },
      .compact_mode = std::move(compact_mode),
      .send_call = std::move(send_call),
  };
}

GMenu* call_submenu() {
  GMenu* call = g_menu_new();
  GMenu* sections[3] = {g_menu_new(), g_menu_new(), g_menu_new()};
  for (const CallItemSpec& spec : kCallItems) {
    // Three sections, so that GTK separates the groups: the four check items, then the compact
    // window, then leaving.
    GMenu* section = spec.item == CallItem::Compact ? sections[1]
                     : spec.item == CallItem::Leave ? sections[2]
                                                    : sections[0];
    GMenuItem* item = item_of(spec);
    g_menu_append_item(section, item);
    g_object_unref(item);
  }
  for (GMenu* section : sections) {
    g_menu_append_section(call, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  // The caller owns the returned menu and must release it.
  return call;
}

int insert_call_menu(GMenu* bar, GMenuModel* call) {
  // A negative position means the bar has no window menu; the call menu then goes to the end.
  int at = shell::menu_position(G_MENU_MODEL(bar), shell::kWindowMenuId);
  if (at < 0) at = g_menu_model_get_n_items(G_MENU_MODEL(bar));
  g_menu_insert_submenu(bar, at, "Call", call);
  return at;
}

CallMenuBar::CallMenuBar(MenuHooks hooks) : hooks_(std::move(hooks)) {}

CallMenuBar::~CallMenuBar() {
  // The tray goes first because it was made from the actions released below.
  tray_.reset();
  if (items_) {
    // The application holds its own references, so the actions can outlive this object; a handler
    // left connected would be called with a dangling pointer.
    for (const CallItemSpec& spec : kCallItems) g_signal_handlers_disconnect_by_data(items_->action(spec.item), this);
  }
  if (open_) {
    g_signal_handlers_disconnect_by_data(open_, this);
    g_object_unref(open_);
  }
}

std::expected<void, std::string> CallMenuBar::setup() {
  GtkApplication* app = hooks_.application ? hooks_.application() : nullptr;
  if (!app) return std::unexpected(std::string("the window shell has no application"));
  // Kept local until the end of the step: items_ being set is what tells apply and the destructor
  // that setup went through.
  auto items = std::make_unique<CallItems>();
  GSimpleAction* open = g_simple_action_new(kOpenId, nullptr);

  GMenu* bar = shell::default_app_menu();
  GMenu* call = call_submenu();
  insert_call_menu(bar, G_MENU_MODEL(call));
  g_object_unref(call);

  for (const CallItemSpec& spec : kCallItems) {
    GAction* action = items->action(spec.item);
    g_signal_connect(action, "activate", G_CALLBACK(&CallMenuBar::on_activate), this);
    g_action_map_add_action(G_ACTION_MAP(app), action);
    // GTK reads the accelerators as a null-terminated array.
    const char* keys[] = {spec.accel, nullptr};
    gtk_application_set_accels_for_action(app, fmt::format("app.{}", spec.id).c_str(), keys);
  }
  g_signal_connect(open, "activate", G_CALLBACK(&CallMenuBar::on_activate), this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(open));
  hooks_.set_menubar(G_MENU_MODEL(bar));
  g_object_unref(bar);

  items_ = std::move(items);
  open_ = open;
  app_ = G_ACTION_GROUP(app);
  return {};
}

void CallMenuBar::on_activate(GSimpleAction* action, GVariant*, gpointer data) {
  auto* self = static_cast<CallMenuBar*>(data);
  // Only a call command comes back as a value; the other choices have done their work by then and
  // give nothing to send.
  if (auto cmd = self->on_menu_event(g_action_get_name(G_ACTION(action))); cmd && self->hooks_.send_call)
    self->hooks_.send_call(*cmd);
}

std::optional<CallCmd> CallMenuBar::on_menu_event(std::string_view id) {
  const MenuChoice choice = choice_of(id);
  switch (choice.kind) {
    case MenuChoice::Kind::Command: return choice.cmd;
    case MenuChoice::Kind::Compact:
      if (hooks_.compact_mode) {
        // Toggles: with a compact window open, has_window is true and the hook gets false, which
        // asks for it to close. The callback reports the outcome, so failure is only logged.
        hooks_.compact_mode(!hooks_.has_window("compact"), [](std::expected<void, std::string> done) {
          if (!done) log::warn(kLogTarget, fmt::format("compact window from the menu: {}", done.error()));
        });
      }
      return std::nullopt;
    case MenuChoice::Kind::Open: show_main(); return std::nullopt;
    case MenuChoice::Kind::None: return std::nullopt;
  }
  return std::nullopt;
}

void CallMenuBar::apply(const MenuState& state) {
  if (!items_) return;
  if (auto updated = items_->apply(state); !updated)
    log::warn(kLogTarget, fmt::format("updating the call menu: {}", updated.error()));
  if (!tray_) {
    // The tray is made at the first state that asks for it. Once it exists, this test is skipped
    // and each later state reaches update, also one with menu_bar false.
    if (!state.menu_bar) return;
    auto made = Tray::make(*items_, G_ACTION(open_), app_, state);
    // Leaves tray_ empty, so the next state that wants the item tries again.
    if (!made) return log::warn(kLogTarget, fmt::format("menu bar item: {}", made.error()));
    tray_ = std::move(*made);
  }
  if (auto shown = tray_->update(state); !shown) log::warn(kLogTarget, fmt::format("menu bar item: {}", shown.error()));
}

void CallMenuBar::show_main() {
  // With the compact window open, showing the main one means leaving compact mode, so raise_main
  // is not called on this path.
  if (hooks_.has_window("compact")) {
    if (hooks_.compact_mode) {
      hooks_.compact_mode(false, [](std::expected<void, std::string> done) {
        if (!done) log::warn(kLogTarget, fmt::format("closing the compact window: {}", done.error()));
      });
    }
    return;
  }
  if (hooks_.has_window("main") && hooks_.raise_main) hooks_.raise_main();
}

}  // namespace dovrin::desktop::menu
