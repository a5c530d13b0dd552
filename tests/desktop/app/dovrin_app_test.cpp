// The dovrin program itself under Xvfb and a private session bus: a smoke run (also with an unknown
// option), a start without a
// display, a first start from an empty configuration folder, a run connected to the demo test server (audio on a private PulseAudio daemon) with a
// screenshot of what it shows, and a second start handing its invite link to the first. Skipped while
// the program is not part of the build.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "runtime/thread.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

using test::quote;
using Outcome = test::CommandOutcome;

Outcome sh(const std::string& command) { return test::run_shell(command); }

using ::dovrin::test::binary_dir;
fs::path dovrin() { return binary_dir() / "desktop/main/dovrin"; }

std::string read(const fs::path& path) { return test::read_text(path); }

// XDG folders and HOME inside `home`, then `script`, under a fresh Xvfb screen and session bus, ended
// after `seconds`.
std::string in_display(const fs::path& home, const std::string& script, int seconds = 120) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::string env = "export HOME=" + quote(home.string()) + " XDG_DATA_HOME=" + quote((home / "data").string()) +
                          " XDG_CACHE_HOME=" + quote((home / "cache").string()) +
                          " XDG_CONFIG_HOME=" + quote((home / "config").string()) +
                          " XDG_RUNTIME_DIR=" + quote((home / "run").string()) + " GTK_THEME=Adwaita; ";
  // Output goes through a file: a process left behind by a timeout must not hold the reader's pipe.
  return "timeout -k 10 " + std::to_string(seconds) + " " + test::with_own_display("1600x1200x24") +
         "dbus-run-session -- bash -c " + quote(env + script) + " >" + quote((home / "out.txt").string()) + " 2>" +
         quote((home / "err.txt").string()) + "; cat " + quote((home / "out.txt").string());
}

// Starts dovrin on `config` in the background, as $app, with a sound server that is not there.
std::string start_app(const fs::path& home, const fs::path& config) {
  return "export PULSE_SERVER=" + quote("unix:" + (home / "no-sound-server").string()) + "; " +
         quote(dovrin().string()) + " --config-dir " + quote(config.string()) + " >/dev/null & app=$!; ";
}

// Waits, at most `tenths` tenths of a second, until the file `log` has a line matching the extended
// regular expression `pattern`.
std::string wait_in_log(const fs::path& log, const std::string& pattern, int tenths) {
  return "for i in $(seq " + std::to_string(tenths) + "); do grep -Eq " + quote(pattern) + " " + quote(log.string()) +
         " 2>/dev/null && break; sleep 0.1; done; ";
}

// The page's console is copied to the program's standard error, a message at a time; the page writes
// "page drawn: SCREEN CONNECTION" there once a frame showing that screen and connection kind has been
// painted, which is when a screenshot shows it.
std::string page_console() { return "export DOVRIN_WEB_CONSOLE=1; "; }
constexpr const char* kDrawnConnected = "page drawn: main connected";
constexpr const char* kDrawnFirstRun = "page drawn: connect idle";

class DovrinApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(dovrin())) GTEST_SKIP() << "dovrin is not built in this tree";
    home_ = fs::temp_directory_path() /
            ("dovrin-app-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }
  fs::path home_;
};

TEST_F(DovrinApp, ASmokeRunClosesItselfAndSavesNothing) {
  const fs::path config = home_ / "new" / "cfg";
  Outcome run = sh(in_display(home_, "DOVRIN_SMOKE= timeout 10 " + quote(dovrin().string()) + " --config-dir " +
                                         quote(config.string()) + " >/dev/null; echo status=$?"));
  const std::string log = read(config / "desktop.log");
  SCOPED_TRACE(run.out + "\n--- log ---\n" + log + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("status=0"), std::string::npos);
  for (const char* line : {"desktop starting", "smoke run done, closing", "core stopped"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(config / "settings.json"));
  // The configuration folder it made holds the log (and would hold the token): private, both levels.
  for (const fs::path& made : {home_ / "new", config}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
}

// An argument that looks like an option but is none is named on standard error and changes nothing
// else: the run is the smoke run its real option asks for. Its window carries the program's icon itself
// (_NET_WM_ICON, the sizes from 16 to 128 px), for window managers that read no desktop entry.
TEST_F(DovrinApp, AnUnknownOptionIsNamedAndTheRestOfTheLineHolds) {
  const fs::path config = home_ / "cfg";
  Outcome run = sh(in_display(
      home_,
      quote(dovrin().string()) + " --frobnicate --smoke --config-dir " + quote(config.string()) +
          " >/dev/null & app=$!; w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dovrin$' | head -n 1); "
          "xprop -id \"$w\" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\\n' ' '; echo; wait $app; "
          "echo status=$?"));
  const std::string err = read(home_ / "err.txt");
  SCOPED_TRACE(run.out + "\n--- standard error ---\n" + err);
  EXPECT_NE(run.out.find("status=0"), std::string::npos);
  EXPECT_NE(err.find("dovrin: ignoring unknown option --frobnicate\n"), std::string::npos);
  EXPECT_EQ(err.find("unknown option --smoke"), std::string::npos);
  EXPECT_NE(read(config / "desktop.log").find("smoke run done, closing"), std::string::npos);
  EXPECT_NE(run.out.find("Icon (16 x 16) Icon (22 x 22) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) "
                         "Icon (128 x 128) \n"),
            std::string::npos);
}

// A settings file the program cannot read is kept aside, not replaced: the server, name and token in it
// survive the defaults the program runs on and saves at exit.
TEST_F(DovrinApp, ACorruptSettingsFileIsKeptAsideAtTheFirstSave) {
  const fs::path config = home_ / "cfg";
  fs::create_directories(config);
  const std::string corrupt = R"({"server": "10.9.8.7:47000", "name": "mine", "token": "T", "auto_connect": tru)";
  std::ofstream(config / "settings.json") << corrupt;
  const std::string script = start_app(home_, config) + wait_in_log(config / "desktop.log", "ui attached", 600) +
                             "kill -TERM $app; wait $app; echo app=$?";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(config / "desktop.log");
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
  EXPECT_NE(text.find("settings file is corrupt, using defaults"), std::string::npos);
  EXPECT_EQ(read(config / "settings.json.corrupt"), corrupt);
  const std::string saved = read(config / "settings.json");
  EXPECT_NE(saved.find(R"("name": "")"), std::string::npos) << saved;  // the defaults, saved at exit
}

TEST_F(DovrinApp, WithoutADisplayGtksErrorAndStatusOne) {
  Outcome run = sh("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quote(home_.string()) + " timeout 20 " +
                   quote(dovrin().string()) + " --config-dir " + quote((home_ / "cfg").string()) + " >/dev/null 2>" +
                   quote((home_ / "err.txt").string()) + "; echo status=$?");
  SCOPED_TRACE(read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("status=1"), std::string::npos) << run.out;
  EXPECT_NE(read(home_ / "err.txt").find("display"), std::string::npos);
}

TEST_F(DovrinApp, ConnectsToTheDemoServerAndShowsIt) {
  auto pulse = dovrin::testing::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  const fs::path config = home_ / "cfg";
  const fs::path shot = binary_dir() / "screenshots/connected.png";
  fs::create_directories(shot.parent_path());
  const std::string server = quote((binary_dir() / "tools/testserver/dovrin-testserver").string());
  const fs::path page = home_ / "page.out";
  const std::string script =
      "export PULSE_SERVER=" + quote((*pulse)->server()) + "; " + server + " --demo --token tok </dev/null >" +
      quote((home_ / "server.out").string()) + " & server=$!; for i in $(seq 50); do grep -q listening " +
      quote((home_ / "server.out").string()) + " && break; sleep 0.1; done; port=$(sed -n 's/^listening on .*://p' " +
      quote((home_ / "server.out").string()) + "); " + page_console() + quote(dovrin().string()) + " --config-dir " +
      quote(config.string()) + " --connect 127.0.0.1:$port ann tok >/dev/null 2>" + quote(page.string()) +
      " & app=$!; " + wait_in_log(page, kDrawnConnected, 900) + "import -window root " + quote(shot.string()) +
      "; kill -TERM $app; wait $app; echo app=$?; "
      "kill $server; wait $server";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(config / "desktop.log");
  const std::string console = read(page);
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- page ---\n" + console + "\n--- standard error ---\n" +
               read(home_ / "err.txt"));
  EXPECT_TRUE(std::regex_search(text, std::regex("ui state.*conn=\"?[Cc]onnected")));
  EXPECT_NE(text.find("ui attached"), std::string::npos);
  EXPECT_NE(console.find(kDrawnConnected), std::string::npos) << "the screenshot was taken before the page drew";
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
  EXPECT_TRUE(fs::exists(config / "settings.json"));  // SIGTERM takes the normal exit, which saves
  EXPECT_TRUE(fs::exists(shot));
}

// Bursts of 300, 1,000 and 5,000 UserJoined lines sent at once by the server (a mass join, a server
// replaying its state): the session stays, and the window's View holds every user of each burst.
TEST_F(DovrinApp, BurstsOfServerEventsKeepTheSessionAndEveryUserShows) {
  auto pulse = dovrin::testing::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  const fs::path config = home_ / "cfg";
  const fs::path log = config / "desktop.log";
  const std::string server = quote((binary_dir() / "tools/testserver/dovrin-testserver").string());
  const std::string in = quote((home_ / "server.in").string());
  const std::string out = quote((home_ / "server.out").string());
  // The server's standard input stays open on descriptor 3; "users" tells the client's id.
  const std::string find_me = R"(me=$(sed -n 's/.*id: \([0-9]*\), name: "ann".*/\1/p' )" + out +
                              R"( | head -1); total=$(grep -E 'ui state.*conn="?connected' )" + quote(log.string()) +
                              R"( | tail -1 | sed -E 's/.*users=([0-9]+).*/\1/'); echo me=$me users=$total; )";
  const std::string burst =
      R"(seq $next $((next + n - 1)) | awk -v me=$me '{printf "raw %s {\"type\":\"UserJoined\",\"user\":)"
      R"({\"id\":%d,\"name\":\"burst %d\"}}\n", me, $1, $1}' >&3; next=$((next + n)); total=$((total + n)); )";
  // The burst is shown once the View holds $total users.
  const std::string shown = "\"ui state.*users=$total \" " + quote(log.string());
  const std::string script =
      "export PULSE_SERVER=" + quote((*pulse)->server()) + "; mkfifo " + in + "; " + server + " --demo --token tok <" +
      in + " >" + out + " & server=$!; exec 3>" + in + "; for i in $(seq 50); do grep -q listening " + out +
      " && break; sleep 0.1; done; " + "port=$(sed -n 's/^listening on .*://p' " + out + "); " +
      quote(dovrin().string()) + " --config-dir " + quote(config.string()) +
      " --connect 127.0.0.1:$port ann tok >/dev/null 2>/dev/null & app=$!; " +
      wait_in_log(log, "ui state.*conn=\"?connected", 900) + "echo users >&3; for i in $(seq 50); do grep -q " +
      quote("name: \"ann\"") + " " + out + " && break; sleep 0.1; done; " + find_me +
      "next=100000; for n in 300 1000 5000; do " + burst + "for i in $(seq 600); do grep -Eq " + shown +
      " && break; sleep 0.1; done; grep -Eq " + shown +
      " && echo shown $n || echo missing $n; done; kill -TERM $app; wait $app; echo app=$?; exec 3>&-; "
      "kill $server; wait $server";
  Outcome run = sh(in_display(home_, script, 280));
  const std::string text = read(log);
  SCOPED_TRACE(run.out + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_TRUE(std::regex_search(run.out, std::regex("me=[0-9]+ users=[0-9]+")));
  for (const char* n : {"300", "1000", "5000"}) {
    EXPECT_NE(run.out.find(std::string("shown ") + n + "\n"), std::string::npos) << n;
  }
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
  EXPECT_EQ(text.find("session event queue full"), std::string::npos);
  // One connection for the whole run: the session never ended and no reconnect began.
  EXPECT_EQ(text.find("control connection closed"), std::string::npos);
  std::smatch connecting;
  EXPECT_FALSE(std::regex_search(text, connecting, std::regex("ui state.*conn=\"?reconnecting")));
}

// The compact window's page runs in a web process of its own beside the main window's (in the one they
// shared, its opening during camera video made that process crash). Both pages attach to the core (each
// says hello through its own bridge) before the processes under the program are counted.
TEST_F(DovrinApp, TheCompactWindowHasAWebProcessOfItsOwn) {
  const fs::path config = home_ / "cfg";
  const std::string server = quote((binary_dir() / "tools/testserver/dovrin-testserver").string());
  const fs::path log = config / "desktop.log";
  const std::string script =
      "export PULSE_SERVER=" + quote("unix:" + (home_ / "no-sound-server").string()) + "; " + server +
      " --demo --token tok </dev/null >" + quote((home_ / "server.out").string()) +
      " & server=$!; for i in $(seq 50); do grep -q listening " + quote((home_ / "server.out").string()) +
      " && break; sleep 0.1; done; port=$(sed -n 's/^listening on .*://p' " + quote((home_ / "server.out").string()) +
      "); " + quote(dovrin().string()) + " --config-dir " + quote(config.string()) +
      " --connect 127.0.0.1:$port ann tok --compact >/dev/null & app=$!; "
      "for i in $(seq 900); do [ \"$(grep -c 'ui attached' " +
      quote(log.string()) +
      " 2>/dev/null)\" -ge 2 ] && break; sleep 0.1; done; "
      // Every process below the program, by name.
      "ps -e -o pid=,ppid=,comm= | awk -v root=$app '{ parent[$1] = $2; name[$1] = $3 } END { for (p in parent) "
      "{ for (q = parent[p]; q > 1; q = parent[q]) if (q == root) { print \"below: \" name[p]; break } } }'; "
      "kill -TERM $app; wait $app; echo app=$?; kill $server; wait $server";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(log);
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  std::size_t attached = 0;
  for (std::size_t at = text.find("ui attached"); at != std::string::npos; at = text.find("ui attached", at + 1))
    ++attached;
  ASSERT_GE(attached, 2u) << "both pages said hello";
  std::size_t web = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("below: WebKitWebProces")) ++web;
  EXPECT_EQ(web, 2u);
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
}

// Opening the compact window in a call where another user's camera is drawn leaves every page's web
// process running. In one process shared with the main window, the process crashed while the compact
// page loaded, before that page first said hello: on nearly every first opening after a start by hand,
// in one run of this test in three (so a pass alone does not show the fault is gone; a failure does). The
// camera is a voiceprobe's synthetic one; the compact window opens with its keyboard shortcut once the
// main window draws the camera's video.
TEST_F(DovrinApp, OpeningTheCompactWindowDuringCameraVideoEndsNoPage) {
  auto pulse = dovrin::testing::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  const fs::path config = home_ / "cfg";
  const fs::path log = config / "desktop.log";
  const std::string out = quote((home_ / "server.out").string());
  const std::string probe_out = quote((home_ / "probe.out").string());
  const std::string server = quote((binary_dir() / "tools/testserver/dovrin-testserver").string());
  const std::string probe = quote((binary_dir() / "tools/voiceprobe/voiceprobe").string());
  const std::string script =
      "export PULSE_SERVER=" + quote((*pulse)->server()) + "; " + server + " --demo --token tok </dev/null >" + out +
      " & server=$!; for i in $(seq 50); do grep -q listening " + out +
      " && break; sleep 0.1; done; port=$(sed -n 's/^listening on .*://p' " + out + "); " + probe +
      " --server 127.0.0.1:$port --name cam --token tok --channel 1 --audio fake --fake-input silence"
      " --synthetic-video camera:sd </dev/null >" +
      probe_out +
      " & probe=$!; openbox & wm=$!; for i in $(seq 100); do grep -q "
      "'\"event\":\"started\"' " +
      probe_out + " && break; sleep 0.1; done; " + quote(dovrin().string()) + " --config-dir " +
      quote(config.string()) + " --connect 127.0.0.1:$port ann tok --join 1 >/dev/null & app=$!; " +
      wait_in_log(log, "native video: decoder ready", 900) + "grep -q 'native video: decoder ready' " +
      quote(log.string()) +
      " && echo video; "
      "w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dovrin$' | head -n 1); "
      "xdotool windowactivate --sync \"$w\"; sleep 0.5; xdotool key ctrl+shift+p; "
      "for i in $(seq 300); do [ \"$(grep -c 'ui attached' " +
      quote(log.string()) + ")\" -ge 2 ] && break; sleep 0.1; done; " +
      wait_in_log(log, "meters drawn over the page of compact", 300) +
      "kill -TERM $app; wait $app; echo app=$?; kill $probe $wm; wait $probe; kill $server; wait $server";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(log);
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  ASSERT_NE(run.out.find("video\n"), std::string::npos) << "the main window drew the camera";
  ASSERT_NE(text.find("meters drawn over the page of compact"), std::string::npos) << "the compact window opened";
  EXPECT_EQ(text.find("page ended"), std::string::npos);
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
}

// A first start from an empty configuration folder has no server to remember: the page gets a blank
// server and name (its first-run face, with the invite field), nothing connects by itself, and the
// settings saved at exit keep the server blank.
TEST_F(DovrinApp, AFirstStartRemembersNoServer) {
  const fs::path config = home_ / "cfg";
  const fs::path shot = binary_dir() / "screenshots/first-run.png";
  fs::create_directories(shot.parent_path());
  const fs::path page = home_ / "page.out";
  const std::string script = "export PULSE_SERVER=" + quote("unix:" + (home_ / "no-sound-server").string()) + "; " +
                             page_console() + quote(dovrin().string()) + " --config-dir " + quote(config.string()) +
                             " >/dev/null 2>" + quote(page.string()) + " & app=$!; " +
                             wait_in_log(page, kDrawnFirstRun, 900) + "import -window root " + quote(shot.string()) +
                             "; kill -TERM $app; wait $app; echo app=$?";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(config / "desktop.log");
  const std::string saved = read(config / "settings.json");
  const std::string console = read(page);
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- settings ---\n" + saved + "\n--- page ---\n" + console +
               "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
  EXPECT_NE(text.find("ui attached"), std::string::npos);
  EXPECT_NE(console.find(kDrawnFirstRun), std::string::npos) << "the screenshot was taken before the page drew";
  EXPECT_TRUE(std::regex_search(text, std::regex("ui state.*screen=\"?connect")));
  EXPECT_FALSE(std::regex_search(text, std::regex("conn=\"?connecting")));
  EXPECT_NE(saved.find("\"server\": \"\","), std::string::npos);
  EXPECT_NE(saved.find("\"name\": \"\","), std::string::npos);
}

// A server that takes connections and never finishes the greeting: a space every 200 ms keeps the
// client's handshake read from timing out, so its connection attempt lasts until the server stops.
class StallingServer {
 public:
  StallingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = rt::spawn_named("stalling-server", [this] { serve(); });
    thread_.on_stop([this] { stop_ = true; });
  }
  ~StallingServer() {
    thread_.stop_and_join();
    for (int fd : clients_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  // The port listened on; 0 when the socket could not be set up.
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) clients_.push_back(fd);
      }
      for (int fd : clients_) (void)::send(fd, " ", 1, MSG_NOSIGNAL);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> clients_;  // the serving thread's until it is joined
  rt::NamedThread thread_;
};

// A second start hands its invite link to the running program and ends. The first is on its way to
// an automatic connection that never completes; the invite reaches its core as OpenInvite, which ends
// an automatic attempt in favour of the invite: the connection goes back to idle.
TEST_F(DovrinApp, ASecondStartHandsItsInviteToTheFirst) {
  StallingServer server;
  ASSERT_NE(server.port(), 0);
  const fs::path config = home_ / "cfg";
  fs::create_directories(config);
  std::ofstream(config / "settings.json")
      << R"({"server":"127.0.0.1:)" << server.port() << R"(","name":"ann","token":"tok","auto_connect":true})";
  const fs::path log = config / "desktop.log";
  const std::string script =
      start_app(home_, config) + wait_in_log(log, "ui state.*conn=\"?connecting", 300) + "timeout 30 " +
      quote(dovrin().string()) + " --config-dir " + quote((home_ / "cfg2").string()) +
      " 'dovrin://join?host=127.0.0.1&port=1&token=t' >/dev/null; echo second=$?; " +
      wait_in_log(log, "ui state.*conn=\"?idle", 100) + "kill -TERM $app; wait $app; echo app=$?";
  Outcome run = sh(in_display(home_, script));
  const std::string text = read(config / "desktop.log");
  SCOPED_TRACE(run.out + "\n--- log ---\n" + text + "\n--- standard error ---\n" + read(home_ / "err.txt"));
  EXPECT_NE(run.out.find("second=0"), std::string::npos);
  EXPECT_NE(run.out.find("app=0"), std::string::npos);
  std::smatch connecting;
  ASSERT_TRUE(std::regex_search(text, connecting, std::regex("ui state.*conn=\"?connecting")));
  // Idle only after the attempt: a failed attempt would wait to retry, never turn idle by itself.
  const std::string after = connecting.suffix();
  EXPECT_TRUE(std::regex_search(after, std::regex("ui state.*conn=\"?idle")));
  // Its folder could not be passed on, and it says so.
  EXPECT_NE(read(home_ / "err.txt")
                .find("already running and takes only dovrin: links from a new start; not passed "
                      "on: --config-dir\n"),
            std::string::npos);
  // The second start ran no core of its own, and ended without a warning of its libraries (GLib's
  // about an application dropped while still registered on the bus).
  const std::string second = read(home_ / "cfg2" / "desktop.log");
  EXPECT_EQ(second.find("ui state"), std::string::npos);
  EXPECT_EQ(second.find(" WARN "), std::string::npos) << second;
}

}  // namespace
}  // namespace dovrin
