// The menu-bar item as the desktop sees it: dovrin-shelltest --windows --menu under Xvfb and openbox on
// a private session bus, with our status-notifier watcher on the bus. The test sets the call menu's
// state over the program's standard input, reads the item's status, title, icon file and menu over
// D-Bus and clicks its entries there.

#include "tests/desktop/menu/tray_rig.h"

namespace dovrin {
namespace {

using TrayTest = TrayRig;

TEST_F(TrayTest, AppearsWithTheSettingFollowsTheCallAndOnlyHides) {
  start_watcher();
  start_app();
  menu("0 0 0 0 0 0");
  menu("1 1 0 0 0 0 Lobby");
  // Registration is a call the item makes as soon as it exists: a second is plenty to see none.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(watcher_->items().empty()) << "an item before the menu-bar setting was on";

  menu("1 0 0 0 0 1 Lobby");
  auto item = watcher_->wait_item(20s);
  ASSERT_TRUE(item) << trace();
  EXPECT_EQ(property(*item, "Id"), "dovrin");
  EXPECT_EQ(wait_property(*item, "Status", "Active"), "Active");
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby"), "Dovrin · in Lobby");
  const std::string in_call_icon = property(*item, "IconName");
  // The middle bar's round top: 15 of 16 samples at full strength, in the light colour.
  EXPECT_EQ(pixel(in_call_icon, 18, 3), (Pixel{0xF2, 0xF2, 0xF2, 239})) << in_call_icon;
  EXPECT_EQ(layout_text(entries(*item)),
            "Open Dovrin; | Mute [ ]; Deafen [ ]; Camera [ ]; Share Screen [ ]; Compact Window; | Leave Channel; | "
            "Quit Dovrin; ");

  menu("1 1 0 1 0 1 Lobby");
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby · muted"), "Dovrin · in Lobby · muted");
  EXPECT_EQ(poll_until([&] { return entry(*item, "Mute").checked && entry(*item, "Camera").checked; }, true, 20s), true)
      << layout_text(entries(*item));
  const std::string muted_icon = property(*item, "IconName");
  EXPECT_NE(muted_icon, in_call_icon);
  EXPECT_FALSE(fs::exists(in_call_icon)) << "the old icon file stays";
  // Between two bars, where only the slash covers 13 of 16 samples.
  EXPECT_EQ(pixel(muted_icon, 15, 18).a, 207);
  menu("1 1 1 0 0 1 Lobby");
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby · deafened"), "Dovrin · in Lobby · deafened");

  menu("1 1 1 0 0 0 Lobby");
  EXPECT_EQ(wait_property(*item, "Status", "Passive"), "Passive");
  menu("0 0 0 0 0 1");
  EXPECT_EQ(wait_property(*item, "Status", "Active"), "Active");
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin"), "Dovrin");
  EXPECT_EQ(poll_until([&] { return layout_text(entries(*item)); },
                       std::string("Open Dovrin; | Mute (off) [ ]; Deafen (off) [ ]; Camera (off) [ ]; Share Screen "
                                   "(off) [ ]; Compact Window (off); | Leave Channel (off); | Quit Dovrin; "),
                       20s),
            "Open Dovrin; | Mute (off) [ ]; Deafen (off) [ ]; Camera (off) [ ]; Share Screen (off) [ ]; Compact "
            "Window (off); | Leave Channel (off); | Quit Dovrin; ");
  EXPECT_EQ(watcher_->items().size(), 1u) << "the item was made again";
}

TEST_F(TrayTest, EntriesAndKeysActAndQuitEndsTheProgram) {
  start_watcher();
  start_app();
  menu("1 0 0 0 0 1 Lobby");
  auto item = watcher_->wait_item(20s);
  ASSERT_TRUE(item) << trace();
  ASSERT_EQ(poll_until([&] { return entry(*item, "Mute").enabled; }, true, 20s), true) << layout_text(entries(*item));

  // A chosen check item sends its command and keeps the state's mark until the next state.
  ASSERT_TRUE(client_->click(*item, entry(*item, "Mute").id)) << client_->last_error();
  EXPECT_TRUE(app_->wait_for("CALL 0")) << trace();
  ASSERT_TRUE(client_->click(*item, entry(*item, "Leave Channel").id)) << client_->last_error();
  EXPECT_TRUE(app_->wait_for("CALL 4")) << trace();
  EXPECT_FALSE(entry(*item, "Mute").checked);

  // The accelerators act in the main window while the items are enabled, and not while they are off.
  command("show main", "DONE show");
  ASSERT_EQ(poll_until([&] { return windows(); }, std::string("STATE windows=main active=main"), 20s),
            "STATE windows=main active=main");
  x_->run("xdotool key ctrl+shift+d");
  EXPECT_TRUE(app_->wait_for("CALL 1")) << trace();
  menu("0 0 0 0 0 1");
  x_->run("xdotool key ctrl+shift+d");
  command("state", "STATE");
  for (const std::string& line : app_->lines_for(500ms)) EXPECT_EQ(line.find("CALL"), std::string::npos) << line;

  // "Compact Window" opens the compact window; "Open Dovrin" then leaves compact mode.
  menu("1 0 0 0 0 1 Lobby");
  ASSERT_EQ(poll_until([&] { return entry(*item, "Compact Window").enabled; }, true, 20s), true);
  ASSERT_TRUE(client_->click(*item, entry(*item, "Compact Window").id)) << client_->last_error();
  EXPECT_EQ(poll_until([&] { return windows().find("compact") != std::string::npos; }, true, 20s), true) << trace();
  ASSERT_TRUE(client_->click(*item, entry(*item, "Open Dovrin").id)) << client_->last_error();
  EXPECT_EQ(poll_until([&] { return windows(); }, std::string("STATE windows=main active=main"), 20s),
            "STATE windows=main active=main");

  // "Quit Dovrin" takes the ordinary exit.
  ASSERT_TRUE(client_->click(*item, entry(*item, "Quit Dovrin").id)) << client_->last_error();
  EXPECT_EQ(app_->wait_exit(20s), std::optional<int>(0)) << trace();
}

TEST_F(TrayTest, RegistersWhenAWatcherAppearsLater) {
  start_app();
  menu("1 0 0 0 0 1 Lobby");
  EXPECT_NE(windows(), "no answer to state") << "the program stopped without a watcher";
  start_watcher();
  auto item = watcher_->wait_item(20s);
  ASSERT_TRUE(item) << trace();
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby"), "Dovrin · in Lobby");
  EXPECT_EQ(wait_property(*item, "Status", "Active"), "Active");
}

}  // namespace
}  // namespace dovrin
