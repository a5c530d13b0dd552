// The call menu without a display: the items' enabled state and marks for each menu state with the
// tooltip, what each item id asks for, and where "Call" goes in the menu bar.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/menu/call_menu.h"
#include "desktop/shell/app_menu.h"
#include "runtime/log.h"

namespace dovrin::desktop::menu {
namespace {

bool enabled(const CallItems& items, CallItem item) { return g_action_get_enabled(items.action(item)); }

// Only for items that have a check mark: a stateless action has a null state, which cannot be read
// as a boolean. g_action_get_state hands over a reference, so it is released after the read.
bool checked(const CallItems& items, CallItem item) {
  GVariant* state = g_action_get_state(items.action(item));
  const bool on = g_variant_get_boolean(state);
  g_variant_unref(state);
  return on;
}

// Bundles the four check marks so that one comparison covers them all.
struct Marks {
  bool mute, deafen, camera, share;
  bool operator==(const Marks&) const = default;
};

Marks marks(const CallItems& items) {
  return {checked(items, CallItem::Mute), checked(items, CallItem::Deafen), checked(items, CallItem::Camera),
          checked(items, CallItem::Share)};
}

TEST(CallItemsTest, MadeDisabledAndUnchecked) {
  CallItems items;
  for (const CallItemSpec& spec : kCallItems) {
    EXPECT_FALSE(enabled(items, spec.item)) << spec.id;
    // GLib gives a null state type for an action without state, so this ties having a state
    // exactly to the `check` flag in the item's spec.
    EXPECT_EQ(g_action_get_state_type(items.action(spec.item)) != nullptr, spec.check) << spec.id;
  }
  EXPECT_EQ(marks(items), (Marks{false, false, false, false}));
}

// Builds a menu state with the menu bar always on. Leaving out `channel` stands for a call whose
// channel name is not known.
MenuState state(bool in_call, bool muted, bool deafened, bool camera, bool sharing,
                std::optional<std::string> channel = std::nullopt) {
  MenuState s;
  s.in_call = in_call;
  s.muted = muted;
  s.deafened = deafened;
  s.camera = camera;
  s.sharing = sharing;
  s.menu_bar = true;
  s.channel_name = std::move(channel);
  return s;
}

// Enabling follows `in_call` alone. Out of a call the mute and deafen marks are cleared although
// both flags are set, while camera and share keep theirs. In the tooltip deafened wins over muted,
// and without a channel name it is plain "Dovrin" even when muted.
TEST(CallItemsTest, EachStateGivesItsMarksAndTooltip) {
  const struct {
    const char* what;
    MenuState state;
    bool enabled;
    Marks marks;
    const char* tooltip;
  } cases[] = {
      {"out of a call, camera and share still running",
       state(false, true, true, true, true),
       false,
       {false, false, true, true},
       "Dovrin"},
      {"in a call",
       state(true, false, false, false, false, "Lobby"),
       true,
       {false, false, false, false},
       "Dovrin · in Lobby"},
      {"muted",
       state(true, true, false, true, false, "Lobby"),
       true,
       {true, false, true, false},
       "Dovrin · in Lobby · muted"},
      {"deafened",
       state(true, true, true, false, false, "Lobby"),
       true,
       {true, true, false, false},
       "Dovrin · in Lobby · deafened"},
      {"channel not in the list", state(true, true, false, false, true), true, {true, false, false, true}, "Dovrin"},
  };
  // One set of items goes through all the rows in order, so a mark left over from the row before
  // would show. The last row, for example, has to clear the deafen mark that the deafened row set.
  CallItems items;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(items.apply(c.state));
    for (const CallItemSpec& spec : kCallItems) EXPECT_EQ(enabled(items, spec.item), c.enabled) << spec.id;
    EXPECT_EQ(marks(items), c.marks);
    EXPECT_EQ(tooltip_of(c.state), c.tooltip);
  }
}

// Other case, a trailing space, an empty id and a foreign id such as "quit" all give the default
// choice, so ids are neither trimmed nor folded.
TEST(CallMenuTest, ItemIdsAreComparedExactly) {
  using Kind = MenuChoice::Kind;
  const struct {
    const char* id;
    MenuChoice choice;
  } cases[] = {
      {"call.mute", {Kind::Command, CallCmd::Mute}},
      {"call.deafen", {Kind::Command, CallCmd::Deafen}},
      {"call.camera", {Kind::Command, CallCmd::Camera}},
      {"call.share", {Kind::Command, CallCmd::Share}},
      {"call.leave", {Kind::Command, CallCmd::Leave}},
      {"call.compact", {Kind::Compact}},
      {"call.open", {Kind::Open}},
      {"quit", {}},
      {"Call.mute", {}},
      {"call.mute ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(choice_of(c.id), c.choice) << c.id;
  // Guards the item table: an item added to kCallItems without a matching choice fails here.
  for (const CallItemSpec& spec : kCallItems) EXPECT_NE(choice_of(spec.id).kind, Kind::None) << spec.id;
}

// Hooks that record what the menu asked of the shell; the compact task answers `compact_result`.
struct ShellRecord {
  // Labels of the windows that count as open; the `has_window` hook answers from this list.
  std::vector<std::string> windows;
  std::vector<std::string> calls;
  std::expected<void, std::string> compact_result;

  // The hooks hold `this`, so the record must outlive the menu made from them and must not be
  // moved meanwhile. The null application is what makes setup() fail in these tests.
  MenuHooks hooks() {
    return MenuHooks{
        .application = [] { return nullptr; },
        .set_menubar = [](GMenuModel*) {},
        .has_window =
            [this](std::string_view label) {
              return std::find(windows.begin(), windows.end(), label) != windows.end();
            },
        .raise_main = [this] { calls.push_back("raise main"); },
        .compact_mode =
            [this](bool on, CompactDone done) {
              calls.push_back(on ? "compact on" : "compact off");
              // Answers at once, inside the call, so a test can check the result right after the
              // menu event without running a loop.
              done(compact_result);
            },
        .send_call = [this](CallCmd cmd) { calls.push_back("send " + std::to_string(static_cast<int>(cmd))); },
    };
  }
};

// The compact item is a toggle: it turns the mode off when a compact window is open and on
// otherwise. Open leaves compact mode if there is a compact window, else raises the main window,
// and does nothing when there is no window at all.
TEST(CallMenuTest, CompactAndOpenActInTheShell) {
  const struct {
    const char* id;
    std::vector<std::string> windows;
    std::vector<std::string> calls;
  } cases[] = {
      {"call.compact", {"main"}, {"compact on"}},
      {"call.compact", {"compact"}, {"compact off"}},
      {"call.open", {"main", "compact"}, {"compact off"}},
      {"call.open", {"main"}, {"raise main"}},
      {"call.open", {}, {}},
      {"call.mute", {"main", "compact"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " with " + std::to_string(c.windows.size()) + " windows");
    ShellRecord shell;
    shell.windows = c.windows;
    CallMenuBar menu(shell.hooks());
    const auto cmd = menu.on_menu_event(c.id);
    // A call command is returned to the caller and not sent through `send_call`, so the
    // "call.mute" row expects a command but no recorded call.
    EXPECT_EQ(cmd.has_value(), std::string_view(c.id) == "call.mute");
    EXPECT_EQ(shell.calls, c.calls);
  }
}

TEST(CallMenuTest, FailedCompactSwitchesAreLogged) {
  log::CaptureSink logs;
  ShellRecord shell;
  shell.windows = {"compact"};
  shell.compact_result = std::unexpected(std::string("no display"));
  CallMenuBar menu(shell.hooks());
  // With the compact window open, this asks to switch it off, and so does show_main(). Both
  // requests fail with the same reason, but each path logs its own text, so each message is
  // expected once.
  menu.on_menu_event("call.compact");
  menu.show_main();
  EXPECT_EQ(logs.with_message("compact window from the menu: no display").size(), 1u);
  EXPECT_EQ(logs.with_message("closing the compact window: no display").size(), 1u);
}

TEST(CallMenuTest, WithoutSetupApplyDoesNothingAndSetupNeedsAnApplication) {
  ShellRecord shell;
  CallMenuBar menu(shell.hooks());
  // No items exist before setup(), so a state that arrives early must be ignored and must not
  // create them.
  menu.apply(state(true, false, false, false, false, "Lobby"));
  EXPECT_EQ(menu.items(), nullptr);
  EXPECT_FALSE(menu.setup());
}

// Reads the labels of the model's own items, without going down into submenus or sections. An item
// with no label gives an empty text, so positions still match the model. GLib returns a copy of
// each label, which is freed here.
std::vector<std::string> labels(GMenuModel* model) {
  std::vector<std::string> out;
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* label = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    out.emplace_back(label ? label : "");
    g_free(label);
  }
  return out;
}

// insert_call_menu returns the position it used. In the standard bar that is 1, between File and
// Window; in a bar of two menus without the id it is 2, after both.
TEST(CallMenuTest, CallGoesJustBeforeWindowElseLast) {
  GMenu* call = call_submenu();
  GMenu* standard = shell::default_app_menu();
  EXPECT_EQ(insert_call_menu(standard, G_MENU_MODEL(call)), 1);
  EXPECT_EQ(labels(G_MENU_MODEL(standard)), (std::vector<std::string>{"File", "Call", "Window"}));

  // A bar whose menus have no Window id (a label alone does not count).
  GMenu* other = g_menu_new();
  // One empty menu serves as both submenus. The items keep their own references to it, so the
  // local one can be dropped right after the appends.
  GMenu* empty = g_menu_new();
  g_menu_append_submenu(other, "File", G_MENU_MODEL(empty));
  g_menu_append_submenu(other, "Window", G_MENU_MODEL(empty));
  g_object_unref(empty);
  EXPECT_EQ(insert_call_menu(other, G_MENU_MODEL(call)), 2);
  EXPECT_EQ(labels(G_MENU_MODEL(other)), (std::vector<std::string>{"File", "Window", "Call"}));
  g_object_unref(other);
  g_object_unref(standard);
  g_object_unref(call);
}

TEST(CallMenuTest, CallMenuHoldsTheItemsWithSeparators) {
  GMenu* call = call_submenu();
  // An assertion, because the loop below reads exactly three sections.
  ASSERT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(call)), 3);
  std::vector<std::vector<std::string>> sections;
  std::vector<std::string> actions;
  for (int i = 0; i < 3; ++i) {
    // Returns a new reference, or null when the item is not a section. Each section is released at
    // the end of its round.
    GMenuModel* section = g_menu_model_get_item_link(G_MENU_MODEL(call), i, G_MENU_LINK_SECTION);
    ASSERT_NE(section, nullptr);
    sections.push_back(labels(section));
    for (int j = 0; j < g_menu_model_get_n_items(section); ++j) {
      gchar* action = nullptr;
      g_menu_model_get_item_attribute(section, j, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      actions.emplace_back(action ? action : "");
      g_free(action);
    }
    g_object_unref(section);
  }
  EXPECT_EQ(sections, (std::vector<std::vector<std::string>>{
                          {"Mute", "Deafen", "Camera", "Share Screen"}, {"Compact Window"}, {"Leave Channel"}}));
  // The action names are the item ids with "app." in front, the prefix under which GTK finds an
  // application's actions: "call.mute" becomes "app.call.mute".
  EXPECT_EQ(actions, (std::vector<std::string>{"app.call.mute", "app.call.deafen", "app.call.camera", "app.call.share",
                                               "app.call.compact", "app.call.leave"}));
  g_object_unref(call);
}

}  // namespace
}  // namespace dovrin::desktop::menu
