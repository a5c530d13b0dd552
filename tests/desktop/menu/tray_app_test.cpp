// The menu-bar item of the dovrin program itself, its core connected to the demo test server (sound on a
// private PulseAudio daemon) and in the voice channel "Lobby": muting from the item's menu or with the
// Call menu's key in the main window shows in the item's title and mark, which follow the core's next
// View.

#include "tests/desktop/menu/tray_rig.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin {
namespace {

class TrayAppTest : public TrayRig {
 protected:
  std::string trace() const override {
    return TrayRig::trace() + "\n--- log ---\n" + test::read_text(home_ / "cfg/desktop.log");
  }
};

TEST_F(TrayAppTest, MuteFromTheItemOrTheKeyMutesTheCall) {
  auto pulse = testing::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  start_watcher();
  auto server =
      Driven::start({(binary_dir() / "tools/testserver/dovrin-testserver").string(), "--demo", "--token", "tok"}, {});
  ASSERT_TRUE(server) << server.error();
  auto listening = (*server)->wait_for("listening on");
  ASSERT_TRUE(listening) << (*server)->transcript();
  const std::string port = listening->substr(listening->rfind(':') + 1);

  start_program({(binary_dir() / "desktop/main/dovrin").string(), "--config-dir", (home_ / "cfg").string(), "--connect",
                 "127.0.0.1:" + port, "ann", "tok", "--join", "1"},
                {{"PULSE_SERVER", (*pulse)->server()}});
  auto item = watcher_->wait_item(60s);
  ASSERT_TRUE(item) << trace();
  ASSERT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby", 60s), "Dovrin · in Lobby") << trace();

  ASSERT_TRUE(client_->click(*item, entry(*item, "Mute").id)) << client_->last_error();
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby · muted"), "Dovrin · in Lobby · muted") << trace();
  EXPECT_EQ(poll_until([&] { return entry(*item, "Mute").checked; }, true, 20s), true);

  x_->run("xdotool search --onlyvisible --class dovrin windowactivate --sync");
  x_->run("xdotool key ctrl+shift+m");
  EXPECT_EQ(wait_property(*item, "Title", "Dovrin · in Lobby"), "Dovrin · in Lobby") << trace();
  EXPECT_EQ(poll_until([&] { return entry(*item, "Mute").checked; }, false, 20s), false);
}

}  // namespace
}  // namespace dovrin
