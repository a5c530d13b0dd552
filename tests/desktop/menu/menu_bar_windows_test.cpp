// The application's menu bar and the windows under Xvfb and openbox, through dovrin-shelltest --windows
// --menu as a single instance: which windows carry the bar, and what a second start brings forward.

#include <cstdio>
#include <sstream>

#include "tests/desktop/menu/tray_rig.h"

namespace dovrin {
namespace {

class MenuBarWindowsTest : public TrayRig {
 protected:
  std::string shelltest() const { return (binary_dir() / "tools/shelltest/dovrin-shelltest").string(); }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"DISPLAY", x_->display()},
            {"DBUS_SESSION_BUS_ADDRESS", address_},
            {"HOME", home_.string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_DATA_HOME", (home_ / "data").string()}};
  }
  // Starts another instance with `args` and answers its exit status.
  std::optional<int> start_again(std::vector<std::string> args) {
    args.insert(args.begin(), {shelltest(), "--windows", "--single-instance", id_});
    auto second = Driven::start(args, env(), (home_ / "second-err.txt").string());
    if (!second) return std::nullopt;
    return (*second)->wait_exit(60s);
  }
  bool viewable(const std::string& title) {
    std::istringstream ids(x_->run("xdotool search --name '^" + title + "$' 2>/dev/null"));
    std::string id;
    if (!(ids >> id)) return false;
    return x_->run("xwininfo -id " + id).find("Map State: IsViewable") != std::string::npos;
  }

  const std::string id_ = "org.dovrin.shelltest.second" + std::to_string(::getpid());
};

TEST_F(MenuBarWindowsTest, TheCompactWindowHasNoMenuBarAndASecondStartKeepsItInFront) {
  start_program({shelltest(), "--windows", "--menu", "--single-instance", id_}, {});
  ASSERT_TRUE(app_->wait_for("MENU ok", 60s)) << trace();
  ASSERT_TRUE(app_->wait_for("READY", 60s)) << trace();
  // The main window (1280 x 800) carries the bar, so its page is a little shorter than the window.
  ASSERT_TRUE(app_->wait_for("SEEN main size 1280x7", 60s)) << trace();

  // The compact window's page is the whole window: no bar over its 250 px.
  EXPECT_EQ(command("compact 1", "DONE compact"), "DONE compact ok");
  EXPECT_TRUE(app_->wait_for("SEEN compact size 340x250", 60s)) << trace();
  ASSERT_EQ(poll_until([&] { return windows(); }, std::string("STATE windows=main,compact active=compact"), 20s),
            "STATE windows=main,compact active=compact");
  EXPECT_FALSE(viewable("Shelltest"));

  // A second start without a link brings the compact window forward, not the main window it hid. The
  // start with a link after it is handled after it, so its LINKS line says both have arrived.
  EXPECT_EQ(start_again({}), std::optional<int>(0)) << test::read_text(home_ / "second-err.txt");
  EXPECT_EQ(start_again({"dovrin://after"}), std::optional<int>(0)) << test::read_text(home_ / "second-err.txt");
  ASSERT_TRUE(app_->wait_for("LINKS [\"dovrin://after\"]", 60s)) << trace();
  EXPECT_EQ(windows(), "STATE windows=main,compact active=compact");
  EXPECT_FALSE(viewable("Shelltest"));
}

}  // namespace
}  // namespace dovrin
