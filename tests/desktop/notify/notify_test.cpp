// Desktop notifications and the launcher badge through the application's core loop: dovrin-desktoptest
// runs under Xvfb on a private session bus where dovrin-test-notifications (our notification server)
// records each Notify and clicks it, and records the launcher-entry Update signals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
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

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("dovrin-notify-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    auto x = XSession::start();
    ASSERT_TRUE(x) << x.error();
    x_ = std::move(*x);
  }
  void TearDown() override {
    app_.reset();
    x_.reset();
    fs::remove_all(home_);
  }

  // Starts the program on a fresh session bus, after our notification server when `with_server`
  // (started with `server_options`).
  void launch(bool with_server, const std::string& server_options = "") {
    const std::string server = (binary_dir() / "tests/desktop/notify/dovrin-test-notifications").string();
    const std::string program = (binary_dir() / "tools/desktoptest/dovrin-desktoptest").string();
    const std::string server_out = (home_ / "server.txt").string();
    std::string script;
    if (with_server) {
      script = test::quote(server) + server_options + " >" + test::quote(server_out) +
               " 2>&1 & for i in $(seq 100); do grep -q OWNED " + test::quote(server_out) +
               " 2>/dev/null && break; sleep 0.1; done; ";
    }
    script += "exec " + test::quote(program) + " --config-dir " + test::quote((home_ / "cfg").string());
    auto app = Driven::start({"dbus-run-session", "--", "bash", "-c", script},
                             {{"DISPLAY", x_->display()},
                              {"HOME", home_.string()},
                              {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                              {"XDG_CONFIG_HOME", (home_ / "config").string()},
                              {"XDG_CACHE_HOME", (home_ / "cache").string()},
                              {"XDG_DATA_HOME", (home_ / "data").string()}},
                             (home_ / "err.txt").string());
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    ASSERT_TRUE(app_->wait_for("READY", 60s)) << trace();
    ASSERT_TRUE(app_->wait_for("SEEN main loaded", 60s)) << trace();
  }

  std::string server() const { return test::read_text(home_ / "server.txt"); }
  std::string log() const { return test::read_text(home_ / "cfg/desktop.log"); }
  // Whether `read()` holds `text` within 20 s.
  template <typename Read>
  bool wait_until(Read read, const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (read().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string trace() const {
    return (app_ ? app_->transcript() : std::string()) + "\n--- server ---\n" + server() + "\n--- log ---\n" + log() +
           "\n--- standard error ---\n" + test::read_text(home_ / "err.txt");
  }

  fs::path home_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<Driven> app_;
};

TEST_F(NotifyTest, ANotificationIsShownAndItsClickOpensTheChannel) {
  launch(true);
  app_->send("notify 12 T|");
  ASSERT_TRUE(wait_until([&] { return server(); }, "NOTIFY id=1 summary=T body= actions=default,Open icon=dovrin "))
      << trace();
  // The hint names the installed desktop entry, whatever id the process runs under (this one runs as
  // org.dovrin.desktoptest).
  std::smatch entry;
  const std::string seen = server();
  ASSERT_TRUE(std::regex_search(seen, entry, std::regex("desktop-entry=(\\S*)\n"))) << trace();
  EXPECT_EQ(entry[1], "org.dovrin.desktop");
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("DOVRIN_SOURCE_DIR")) / "desktop/entry" / (entry[1].str() + ".desktop")));
  // The server clicks it: the window comes forward, the core opens the channel and the page hears it.
  ASSERT_TRUE(app_->wait_for("SHOW main", 20s)) << trace();
  ASSERT_TRUE(app_->wait_for("EVENT OpenText 12", 20s)) << trace();
  ASSERT_TRUE(app_->wait_for("SEEN main openChat 12", 20s)) << trace();
  EXPECT_NE(log().find("INFO dovrin_desktop::notify: notification clicked channel=12"), std::string::npos) << trace();

  // A body is shown when there is one; a channel beyond the signed 32-bit range is never shown.
  app_->send("notify 2147483648 Lost|never shown");
  app_->send("notify 2147483647 Second|hello there");
  ASSERT_TRUE(wait_until([&] { return server(); }, "NOTIFY id=2 summary=Second body=hello there")) << trace();
  ASSERT_TRUE(app_->wait_for("SEEN main openChat 2147483647", 20s)) << trace();
  EXPECT_EQ(server().find("Lost"), std::string::npos) << trace();
  // This server reads no markup: a body goes to it exactly as written.
  app_->send("notify 3 Third|a<b> & c");
  ASSERT_TRUE(wait_until([&] { return server(); }, "NOTIFY id=3 summary=Third body=a<b> & c actions=")) << trace();
  EXPECT_EQ(count(log(), "notification permission"), 1u) << trace();
  EXPECT_NE(log().find("notification permission allowed=true"), std::string::npos) << trace();
}

// A notification still shown when its server goes away belongs to that server: the one started after
// it numbers its own from 1 again, and a click on its first opens that channel alone.
TEST_F(NotifyTest, AfterTheServerRestartsAClickOpensOnlyTheNewNotificationsChannel) {
  launch(true, " --restart-after-first");
  app_->send("notify 11 Old|");
  ASSERT_TRUE(wait_until([&] { return server(); }, "NOTIFY id=1 summary=Old")) << trace();
  ASSERT_TRUE(wait_until([&] { return count(server(), "OWNED") == 2 ? std::string("again") : std::string(); }, "again"))
      << trace();
  ASSERT_TRUE(wait_until([&] { return log(); }, "notification server gone forgotten=1")) << trace();
  app_->send("notify 12 New|");
  ASSERT_TRUE(wait_until([&] { return server(); }, "NOTIFY id=1 summary=New")) << trace();
  ASSERT_TRUE(app_->wait_for("SEEN main openChat 12", 20s)) << trace();
  EXPECT_EQ(count(log(), "notification clicked"), 1u) << trace();
  EXPECT_EQ(log().find("channel=11"), std::string::npos) << trace();
  EXPECT_EQ(app_->transcript().find("openChat 11"), std::string::npos) << trace();
}

// Most desktops' servers read markup in a body: there what a sender wrote shows as written, never as
// bold text or a link of its making, and a lone "&" does not spoil the body.
TEST_F(NotifyTest, WhereTheServerReadsMarkupTheBodyShowsAsWritten) {
  launch(true, " --markup");
  app_->send("notify 12 <i>Ann</i>|<b>hi</b> & <a href=\"http://x\">look</a>");
  ASSERT_TRUE(wait_until([&] { return server(); }, "NOTIFY id=1 ")) << trace();
  EXPECT_NE(server().find("NOTIFY id=1 summary=<i>Ann</i> body=&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a "
                          "href=&quot;http://x&quot;&gt;look&lt;/a&gt; actions="),
            std::string::npos)
      << trace();
}

TEST_F(NotifyTest, WithoutANotificationServerEveryNotificationIsDropped) {
  launch(false);
  app_->send("notify 12 T|one");
  app_->send("notify 13 U|two");
  ASSERT_TRUE(wait_until([&] { return log(); }, "notification permission allowed=false")) << trace();
  app_->send("notify 14 V|three");
  for (const std::string& line : app_->lines_for(1s)) EXPECT_EQ(line.find("openChat"), std::string::npos) << line;
  EXPECT_EQ(count(log(), "notification permission"), 1u) << trace();
  EXPECT_EQ(log().find("WARN dovrin_desktop::notify"), std::string::npos) << trace();
}

TEST_F(NotifyTest, TheBadgeIsSentOnlyWhenItsCountChanges) {
  launch(true);
  // The first pass sends the core's own count, 0.
  ASSERT_TRUE(
      wait_until([&] { return server(); }, "UPDATE application://org.dovrin.desktop.desktop count=0 visible=false"))
      << trace();
  app_->send("badge 5");
  ASSERT_TRUE(wait_until([&] { return server(); }, "count=5 visible=true")) << trace();
  // The loop passes about 30 times a second; the count stays 5 over many of them.
  std::this_thread::sleep_for(1s);
  app_->send("badge 0");
  ASSERT_TRUE(
      wait_until([&] { return count(server(), "visible=false") == 2 ? std::string("twice") : std::string(); }, "twice"))
      << trace();
  std::this_thread::sleep_for(500ms);
  const std::string seen = server();
  EXPECT_EQ(count(seen, "UPDATE "), 3u) << seen;
  EXPECT_EQ(count(seen, "count=5 visible=true"), 1u) << seen;
  EXPECT_NE(seen.find("count=5 visible=true\nUPDATE application://org.dovrin.desktop.desktop count=0 visible=false"),
            std::string::npos)
      << seen;
}

}  // namespace
}  // namespace dovrin
