// The push-to-talk hot key with real X key grabs: dovrin-desktoptest runs the application's core loop
// and core under Xvfb and openbox; the test sets the key through page actions, presses it with xdotool
// (XTest) and reads the events the hot key offers, the View the page pulls and the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/x_session.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Driven;
using testing::XSession;

using ::dovrin::test::binary_dir;

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One dovrin-desktoptest on the display, with its own home and configuration folder.
class Program {
 public:
  static std::unique_ptr<Program> start(const XSession& x, const fs::path& home) {
    auto p = std::unique_ptr<Program>(new Program());
    p->home_ = home;
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    const std::string bin = (binary_dir() / "tools/desktoptest/dovrin-desktoptest").string();
    auto app = Driven::start({"dbus-run-session", "--", bin, "--config-dir", (home / "cfg").string()},
                             {{"DISPLAY", x.display()},
                              {"HOME", home.string()},
                              {"XDG_RUNTIME_DIR", (home / "run").string()},
                              {"XDG_CONFIG_HOME", (home / "config").string()},
                              {"XDG_CACHE_HOME", (home / "cache").string()},
                              {"XDG_DATA_HOME", (home / "data").string()}},
                             (home / "err.txt").string());
    if (!app) {
      ADD_FAILURE() << app.error();
      return nullptr;
    }
    p->app_ = std::move(*app);
    if (!p->app_->wait_for("READY", 60s) || !p->app_->wait_for("SEEN main loaded", 60s)) {
      ADD_FAILURE() << p->trace();
      return nullptr;
    }
    return p;
  }

  Driven& app() { return *app_; }
  void dispatch(const std::string& action) { app_->send("dispatch " + action); }
  void push_to_talk(bool on) {
    dispatch(std::string(R"({"type":"setTransmit","mode":")") + (on ? "pushToTalk" : "voiceActivity") + "\"}");
  }
  void set_key(const std::string& key) { dispatch(R"({"type":"setPttKey","key":)" + json_text(key) + "}"); }
  std::string log() const { return test::read_text(home_ / "cfg/desktop.log"); }
  // Whether the log holds `text` within 20 s.
  bool wait_log(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string trace() const {
    return (app_ ? app_->transcript() : std::string()) + "\n--- log ---\n" + log() + "\n--- standard error ---\n" +
           test::read_text(home_ / "err.txt");
  }

 private:
  Program() = default;
  fs::path home_;
  std::unique_ptr<Driven> app_;
};

std::string view_line(bool held, bool active, const std::string& error_json) {
  return "SEEN main view pttHeld=" + std::string(held ? "true" : "false") +
         " pttKeyActive=" + (active ? "true" : "false") + " pttKeyError=" + error_json;
}

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("dovrin-hotkey-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(home_);
    auto x = XSession::start();
    ASSERT_TRUE(x) << x.error();
    x_ = std::move(*x);
  }
  void TearDown() override {
    programs_.clear();
    x_.reset();
    fs::remove_all(home_);
  }

  Program* launch(const std::string& name) {
    auto p = Program::start(*x_, home_ / name);
    if (!p) return nullptr;
    programs_.push_back(std::move(p));
    return programs_.back().get();
  }
  // Runs xdotool on the display.
  void xdotool(const std::string& args) { x_->run("xdotool " + args); }

  fs::path home_;
  std::unique_ptr<XSession> x_;
  std::vector<std::unique_ptr<Program>> programs_;
};

TEST_F(HotkeyTest, OnlyCombinationsThatLeaveTypingAloneAreRegistered) {
  Program* p = launch("a");
  ASSERT_TRUE(p);
  p->push_to_talk(true);
  const std::string needs = " needs Alt, Ctrl or Win (or an F-key): alone it would block typing everywhere";
  const struct {
    std::string key;
    std::string error_json;  // null: registered
  } cases[] = {
      {"KeyA", "\"“KeyA”" + needs + "\""},
      {"Alt+KeyA", "null"},
      {"Shift+KeyA", "\"“Shift+KeyA”" + needs + "\""},
      {"F5", "null"},
      {"Ctrl+", "\"“Ctrl+” isn't a key combination: empty part\""},
      {"F13", "null"},
  };
  // Each case's View differs from the one before, so every outcome shows.
  for (const auto& c : cases) {
    p->set_key(c.key);
    EXPECT_TRUE(p->app().wait_for(view_line(false, c.error_json == "null", c.error_json), 20s)) << c.key << "\n"
                                                                                                << p->trace();
  }
  const std::string log = p->log();
  for (const char* key : {"Alt+KeyA", "F5", "F13"})
    EXPECT_NE(log.find(std::string("ptt key registered key=") + key), std::string::npos) << key << "\n" << log;
  EXPECT_EQ(log.find("ptt key registered key=KeyA"), std::string::npos) << log;
}

TEST_F(HotkeyTest, HoldingTheKeyTalksOnceUntilItIsReleased) {
  Program* p = launch("a");
  ASSERT_TRUE(p);
  p->set_key("Ctrl+Alt+KeyP");
  p->push_to_talk(true);
  ASSERT_TRUE(p->app().wait_for(view_line(false, true, "null"), 20s)) << p->trace();
  EXPECT_NE(p->log().find("ptt key registered key=Ctrl+Alt+KeyP"), std::string::npos) << p->log();

  // Held until the server has repeated the key (its repeat timer runs late on a busy machine, so the
  // presses are waited for, not a time); the window does not have the focus of it.
  xdotool("keydown ctrl+alt+p");
  ASSERT_TRUE(p->app().wait_for("EVENT PttDown", 10s)) << p->trace();
  ASSERT_TRUE(p->app().wait_for(view_line(true, true, "null"), 10s)) << p->trace();
  for (int press = 0; press < 6; ++press) ASSERT_TRUE(p->app().wait_for("KEY press", 10s)) << p->trace();
  xdotool("keyup p");
  xdotool("keyup alt");
  xdotool("keyup ctrl");
  ASSERT_TRUE(p->app().wait_for("EVENT PttUp", 10s)) << p->trace();
  ASSERT_TRUE(p->app().wait_for(view_line(false, true, "null"), 10s)) << p->trace();
  for (const std::string& line : p->app().lines_for(1s)) EXPECT_EQ(line.find("EVENT"), std::string::npos) << line;
  // The key did repeat while held: several presses, one release, and still one PttDown and one PttUp.
  const std::string& out = p->app().transcript();
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_GT(count("KEY press"), 5u) << out;
  EXPECT_EQ(count("KEY release"), 1u) << out;
  EXPECT_EQ(count("EVENT PttDown"), 1u) << out;
  EXPECT_EQ(count("EVENT PttUp"), 1u) << out;

  // A plain p without the modifiers is no press of the combination.
  xdotool("key p");
  for (const std::string& line : p->app().lines_for(1s)) EXPECT_EQ(line.find("EVENT"), std::string::npos) << line;
}

TEST_F(HotkeyTest, ACombinationAnotherClientHoldsIsRefusedAndTheOldKeyIsGivenBack) {
  Program* first = launch("first");
  ASSERT_TRUE(first);
  first->set_key("Ctrl+Alt+KeyP");
  first->push_to_talk(true);
  ASSERT_TRUE(first->app().wait_for(view_line(false, true, "null"), 20s)) << first->trace();

  Program* second = launch("second");
  ASSERT_TRUE(second);
  second->set_key("Ctrl+Alt+KeyO");
  second->push_to_talk(true);
  ASSERT_TRUE(second->app().wait_for(view_line(false, true, "null"), 20s)) << second->trace();
  second->set_key("Ctrl+Alt+KeyP");
  ASSERT_TRUE(second->app().wait_for(
      view_line(false, false,
                "\"Couldn't register it: another app may use this combination. Space still works in the window.\""),
      20s))
      << second->trace();
  EXPECT_NE(second->log().find("ptt key: the combination is taken by another client key=Ctrl+Alt+KeyP"),
            std::string::npos)
      << second->log();

  // The second program gave its old combination back: the first may take it now.
  first->set_key("Ctrl+Alt+KeyO");
  ASSERT_TRUE(first->wait_log("ptt key registered key=Ctrl+Alt+KeyO")) << first->trace();
  // And the first program's presses still reach only it.
  xdotool("key ctrl+alt+o");
  EXPECT_TRUE(first->app().wait_for("EVENT PttDown", 10s)) << first->trace();
  EXPECT_TRUE(first->app().wait_for("EVENT PttUp", 10s)) << first->trace();
  for (const std::string& line : second->app().lines_for(500ms))
    EXPECT_EQ(line.find("EVENT"), std::string::npos) << line;
}

TEST_F(HotkeyTest, TurningPushToTalkOffWhileHeldStopsTalkingOnce) {
  Program* p = launch("a");
  ASSERT_TRUE(p);
  p->set_key("Ctrl+Alt+KeyP");
  p->push_to_talk(true);
  ASSERT_TRUE(p->app().wait_for(view_line(false, true, "null"), 20s)) << p->trace();
  xdotool("keydown ctrl+alt+p");
  ASSERT_TRUE(p->app().wait_for("EVENT PttDown", 10s)) << p->trace();
  ASSERT_TRUE(p->app().wait_for(view_line(true, true, "null"), 10s)) << p->trace();

  p->push_to_talk(false);
  ASSERT_TRUE(p->app().wait_for("EVENT PttUp", 10s)) << p->trace();
  ASSERT_TRUE(p->app().wait_for(view_line(false, false, "null"), 10s)) << p->trace();
  // The release that follows is no longer the program's.
  xdotool("keyup p");
  xdotool("keyup alt");
  xdotool("keyup ctrl");
  for (const std::string& line : p->app().lines_for(1s)) EXPECT_EQ(line.find("EVENT"), std::string::npos) << line;
  EXPECT_EQ(p->log().find("ptt key: unregister"), std::string::npos) << p->log();
}

}  // namespace
}  // namespace dovrin
