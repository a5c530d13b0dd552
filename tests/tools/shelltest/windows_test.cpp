// The compact and screen windows and the mini logic as real GTK windows under Xvfb and openbox: the
// test drives dovrin-shelltest --windows over its standard input and looks at the windows with xdotool,
// xwininfo and xprop, while every window's page reports the events and video frames it receives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/native_video/h264_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/x_session.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Driven;
using testing::XSession;

using ::dovrin::test::binary_dir;

struct Geometry {
  int width = 0;
  int height = 0;
  bool viewable = false;
};

class WindowsRig {
 public:
  // Starts the display and the program and waits for the main page's video subscription.
  void start() {
    home_ = fs::temp_directory_path() / ("dovrin-windows-" + std::to_string(::getpid()));
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    auto x = XSession::start();
    ASSERT_TRUE(x) << x.error();
    x_ = std::move(*x);
    const std::string shelltest = (binary_dir() / "tools/shelltest/dovrin-shelltest").string();
    auto app = Driven::start({"dbus-run-session", "--", shelltest, "--windows"},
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
    ASSERT_TRUE(app_->wait_for("SEEN main subscribed", 60s)) << trace();
    main_ = window("Shelltest");
    ASSERT_FALSE(main_.empty()) << trace();
  }

  ~WindowsRig() {
    if (other_pid_ > 0) x_->run("kill " + std::to_string(other_pid_));
    app_.reset();
    x_.reset();
    fs::remove_all(home_);
  }

  Driven& app() { return *app_; }
  XSession& x() { return *x_; }
  const std::string& main_window() const { return main_; }

  // The output so far and the program's standard error, for failure messages.
  std::string trace() const {
    return (app_ ? app_->transcript() : std::string()) + "\n--- standard error ---\n" +
           test::read_text(home_ / "err.txt");
  }

  // Sends a driver command and waits for its answer line.
  std::string command(const std::string& line, const std::string& answer) {
    app_->send(line);
    auto got = app_->wait_for(answer);
    return got ? *got : "no answer to " + line;
  }

  // The X window ids whose title is exactly `title` (the window manager's frames have none).
  std::vector<std::string> windows(const std::string& title) {
    std::istringstream in(x_->run("xdotool search --name '^" + title + "$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }
  std::string window(const std::string& title) {
    auto ids = windows(title);
    return ids.size() == 1 ? ids[0] : std::string();
  }
  // Waits until exactly `count` windows have this title.
  bool await_windows(const std::string& title, std::size_t count) {
    for (int i = 0; i < 200; ++i) {
      if (windows(title).size() == count) return true;
      ::usleep(50000);
    }
    return false;
  }

  Geometry geometry(const std::string& id) {
    const std::string info = x_->run("xwininfo -id " + id);
    Geometry g;
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Width: (\\d+)"))) g.width = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Height: (\\d+)"))) g.height = std::stoi(m[1]);
    g.viewable = info.find("Map State: IsViewable") != std::string::npos;
    return g;
  }
  // Waits until the window is mapped (or unmapped) as asked.
  bool await_viewable(const std::string& id, bool viewable) {
    for (int i = 0; i < 200; ++i) {
      if (geometry(id).viewable == viewable) return true;
      ::usleep(50000);
    }
    return false;
  }
  std::string net_wm_state(const std::string& id) { return x_->run("xprop -id " + id + " _NET_WM_STATE"); }
  std::string focused() {
    std::string id = x_->run("xdotool getwindowfocus 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  bool await_focus(const std::string& id) {
    for (int i = 0; i < 200; ++i) {
      if (focused() == id) return true;
      ::usleep(50000);
    }
    return false;
  }
  void activate(const std::string& ids) { x_->run("xdotool " + ids + " >/dev/null 2>&1"); }

  // Opens another X client's window and answers its id.
  std::string other_client() {
    const std::string pid = x_->run("xmessage -geometry 300x120+1250+1000 -name other other >/dev/null 2>&1 & echo $!");
    other_pid_ = std::atoi(pid.c_str());
    for (int i = 0; i < 200; ++i) {
      auto ids = windows("other");
      if (ids.size() == 1) return ids[0];
      ::usleep(50000);
    }
    return {};
  }

  // The lines read within `window` that hold `text`.
  std::size_t count_for(const std::string& text, std::chrono::milliseconds window) {
    auto lines = app_->lines_for(window);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
  }

 private:
  fs::path home_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<Driven> app_;
  std::string main_;
  int other_pid_ = 0;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kCameraKeyFrame = "frame 7 1 1 90000 016400 0000000165";
const std::string kCameraMessage =
    "frame 0000000700015f9001010003016400000000016"
    "5";

TEST(ShellWindows, CompactAndScreenWindowsOpenOnceAndTakeTheirVideo) {
  WindowsRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  SCOPED_TRACE(rig.trace());

  // Opened by the user: one window "Dovrin" of 340 x 250 above the others on every desktop, main hidden.
  // openbox keeps no sticky state: a window on every desktop has the desktop number 0xFFFFFFFF.
  EXPECT_EQ(rig.command("compact 1", "DONE compact"), "DONE compact ok");
  ASSERT_TRUE(rig.app().wait_for("SEEN main compactMode true"));
  ASSERT_TRUE(rig.await_windows("Dovrin", 1));
  const std::string compact = rig.window("Dovrin");
  const Geometry size = rig.geometry(compact);
  EXPECT_EQ(size.width, 340);
  EXPECT_EQ(size.height, 250);
  const std::string state = rig.net_wm_state(compact);
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(rig.x().run("xprop -id " + compact + " _NET_WM_DESKTOP").find("= 4294967295"), std::string::npos);
  EXPECT_TRUE(rig.await_viewable(rig.main_window(), false));
  EXPECT_TRUE(rig.await_focus(compact));

  // Once its page subscribed, camera frames go to it byte for byte, and no longer to main.
  ASSERT_TRUE(rig.app().wait_for("SEEN compact subscribed", 60s));
  EXPECT_EQ(rig.command(kCameraKeyFrame, "SINK"), "SINK 1");
  EXPECT_TRUE(rig.app().wait_for("SEEN compact " + kCameraMessage));

  // Again: only focused, nothing new and no event.
  EXPECT_EQ(rig.command("compact 1", "DONE compact"), "DONE compact ok");
  EXPECT_EQ(rig.count_for("compactMode", 1s), 0u);
  EXPECT_EQ(rig.windows("Dovrin").size(), 1u);

  // Off: the compact window goes, main comes back focused, and cameras go to main again.
  EXPECT_EQ(rig.command("compact 0", "DONE compact"), "DONE compact ok");
  EXPECT_TRUE(rig.app().wait_for("SEEN main compactMode false"));
  EXPECT_TRUE(rig.await_windows("Dovrin", 0));
  EXPECT_TRUE(rig.await_viewable(rig.main_window(), true));
  EXPECT_TRUE(rig.await_focus(rig.main_window()));
  EXPECT_EQ(rig.command(kCameraKeyFrame, "SINK"), "SINK 1");
  EXPECT_TRUE(rig.app().wait_for("SEEN main " + kCameraMessage));

  // Off without a compact window: main restored, no event.
  EXPECT_EQ(rig.command("compact 0", "DONE compact"), "DONE compact ok");
  EXPECT_EQ(rig.count_for("compactMode", 1s), 0u);

  // The screen window: one of 1280 x 760 however often it is asked for, one event.
  EXPECT_EQ(rig.command("popout", "DONE popout"), "DONE popout ok");
  EXPECT_EQ(rig.command("popout", "DONE popout"), "DONE popout ok");
  ASSERT_TRUE(rig.app().wait_for("SEEN main screenPopout true"));
  ASSERT_TRUE(rig.await_windows("Shared screen", 1));
  const Geometry screen = rig.geometry(rig.window("Shared screen"));
  EXPECT_EQ(screen.width, 1280);
  EXPECT_EQ(screen.height, 760);
  ASSERT_TRUE(rig.app().wait_for("SEEN screen subscribed", 60s));
  EXPECT_EQ(rig.count_for("screenPopout true", 500ms), 0u);
  EXPECT_EQ(rig.command("frame 3 0 0 5 - ab", "SINK"), "SINK 1");
  EXPECT_TRUE(rig.app().wait_for("SEEN screen frame 000000030000000500000000ab"));

  // Closing it: the event, and screen frames back on main.
  EXPECT_EQ(rig.command("close screen", "DONE close"), "DONE close");
  EXPECT_TRUE(rig.app().wait_for("SEEN main screenPopout false"));
  EXPECT_EQ(rig.command("frame 3 0 0 6 - cd", "SINK"), "SINK 1");
  EXPECT_TRUE(rig.app().wait_for("SEEN main frame 000000030000000600000000cd"));
}

TEST(ShellWindows, TheMiniWindowOpensWhenTheFocusLeavesTheApplicationDuringACallWithVideo) {
  WindowsRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  SCOPED_TRACE(rig.trace());
  const std::string main = rig.main_window();
  const std::string other = rig.other_client();
  ASSERT_FALSE(other.empty());
  rig.activate("windowactivate --sync " + main);
  ASSERT_TRUE(rig.await_focus(main));

  // Setting, call and video on: the focus goes to another client, and the compact window opens
  // without taking it; main stays.
  EXPECT_EQ(rig.command("flags 1 1 1", "DONE flags"), "DONE flags");
  rig.activate("windowactivate --sync " + other);
  ASSERT_TRUE(rig.app().wait_for("WINDOW main unfocused"));
  ASSERT_TRUE(rig.app().wait_for("SEEN main compactMode true"));
  ASSERT_TRUE(rig.await_windows("Dovrin", 1));
  EXPECT_TRUE(rig.geometry(main).viewable);
  EXPECT_EQ(rig.focused(), other);

  // Main gets the focus back: the compact window closes once; main was not hidden, nothing to show.
  rig.activate("windowactivate --sync " + main);
  ASSERT_TRUE(rig.app().wait_for("SEEN main compactMode false"));
  EXPECT_TRUE(rig.await_windows("Dovrin", 0));
  EXPECT_EQ(occurrences(rig.app().transcript(), "WINDOW compact destroyed"), 1u);
  EXPECT_EQ(occurrences(rig.app().transcript(), "SEEN main compactMode false"), 1u);

  // Away and back within 250 ms: nothing opens.
  rig.activate("windowactivate " + other + " sleep 0.05 windowactivate " + main);
  EXPECT_EQ(rig.count_for("compactMode true", 1500ms), 0u);
  ASSERT_TRUE(rig.await_focus(main));

  // To a window of our own: nothing opens.
  EXPECT_EQ(rig.command("popout", "DONE popout"), "DONE popout ok");
  ASSERT_TRUE(rig.app().wait_for("SEEN main screenPopout true"));
  ASSERT_TRUE(rig.await_windows("Shared screen", 1));
  rig.activate("windowactivate --sync " + rig.window("Shared screen"));
  EXPECT_EQ(rig.count_for("compactMode true", 1500ms), 0u);
  EXPECT_EQ(rig.windows("Dovrin").size(), 0u);
  EXPECT_EQ(rig.command("close screen", "DONE close"), "DONE close");
  ASSERT_TRUE(rig.app().wait_for("SEEN main screenPopout false"));

  // Leaving the call closes a compact window the mini logic opened.
  rig.activate("windowactivate --sync " + main);
  ASSERT_TRUE(rig.await_focus(main));
  rig.activate("windowactivate --sync " + other);
  ASSERT_TRUE(rig.app().wait_for("SEEN main compactMode true"));
  EXPECT_EQ(rig.command("flags 1 0 0", "DONE flags"), "DONE flags");
  EXPECT_TRUE(rig.app().wait_for("SEEN main compactMode false"));
  EXPECT_TRUE(rig.await_windows("Dovrin", 0));

  // Setting off: the focus leaves, nothing opens.
  EXPECT_EQ(rig.command("flags 0 1 1", "DONE flags"), "DONE flags");
  rig.activate("windowactivate --sync " + main);
  ASSERT_TRUE(rig.await_focus(main));
  rig.activate("windowactivate --sync " + other);
  EXPECT_EQ(rig.count_for("compactMode true", 1500ms), 0u);

  // A compact window the user opened stays when main gets the focus.
  EXPECT_EQ(rig.command("flags 1 1 1", "DONE flags"), "DONE flags");
  EXPECT_EQ(rig.command("compact 1", "DONE compact"), "DONE compact ok");
  ASSERT_TRUE(rig.app().wait_for("SEEN main compactMode true"));
  EXPECT_TRUE(rig.await_viewable(main, false));
  EXPECT_EQ(rig.command("show main", "DONE show"), "DONE show");
  ASSERT_TRUE(rig.await_focus(main));
  EXPECT_EQ(rig.count_for("compactMode false", 1s), 0u);
  EXPECT_EQ(rig.windows("Dovrin").size(), 1u);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}

// The screenshot's colour at (x, y) of the window as "r,g,b" (0..255 each), or empty.
std::string screen_pixel(WindowsRig& rig, const std::string& id, int x, int y) {
  const std::string text = rig.x().run("import -window " + id + " -crop 1x1+" + std::to_string(x) + "+" +
                                       std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(:\s*\((\d+),(\d+),(\d+))"))) return {};
  return std::string(m[1]) + "," + std::string(m[2]) + "," + std::string(m[3]);
}

bool near_colour(const std::string& rgb, int r, int g, int b) {
  int got[3] = {-1000, -1000, -1000};
  if (std::sscanf(rgb.c_str(), "%d,%d,%d", &got[0], &got[1], &got[2]) != 3) return false;
  return std::abs(got[0] - r) <= 8 && std::abs(got[1] - g) <= 8 && std::abs(got[2] - b) <= 8;
}

// The colour at (x, y) of the window once it is near (r, g, b), or the last one seen after 100 looks: a
// screenshot can fail or come before the next paint on a loaded machine.
std::string pixel_near(WindowsRig& rig, const std::string& id, int x, int y, int r, int g, int b) {
  std::string colour;
  for (int i = 0; i < 100 && !near_colour(colour, r, g, b); ++i) colour = screen_pixel(rig, id, x, y);
  return colour;
}

// Makes the main page send one native video layout and report how the command ended.
std::string page_layout(WindowsRig& rig, const std::string& layout) {
  rig.command("eval main window.__DOVRIN_SHELL__.invoke('native_video_layout', {layout: " + layout +
                  "}).then(() => 'ok', (e) => String(e)).then((t) => "
                  "window.__DOVRIN_SHELL__.invoke('test_seen', {text: 'main layout ' + t}))",
              "DONE eval");
  auto answer = rig.app().wait_for("SEEN main layout ");
  return answer ? answer->substr(answer->find("layout ") + 7) : "no answer";
}

TEST(ShellWindows, NativeTilesDrawDecodedCamerasUnderTheTransparentPage) {
  WindowsRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  SCOPED_TRACE(rig.trace());
  const auto frames = testing::encode_frames(320, 180, 1, testing::solid(200, 60, 30));
  ASSERT_EQ(frames.size(), 1u);
  const std::string key = "frame 7 1 1 90000 " + hex(*frames[0].parameter_sets) + " " + hex(frames[0].data);

  EXPECT_EQ(rig.command("eval main document.body.style.background = 'transparent'", "DONE eval"), "DONE eval");
  const std::string place =
      "{place: [{user: 7, rect: {x: 100, y: 100, w: 320, h: 180}, clip: {x: 100, y: 100, w: 320, h: 180}, "
      "radius: 0, fit: 'cover', mirror: false, z: 0}]}";
  ASSERT_EQ(page_layout(rig, place), "ok");
  EXPECT_NE(page_layout(rig, "{remove: [-1]}")
                .find("command native_video_layout: argument layout: invalid value: integer `-1`, expected u32"),
            std::string::npos);
  EXPECT_EQ(rig.command(key, "SINK"), "SINK 1");
  EXPECT_TRUE(rig.app().wait_for(R"(SEEN main nativeVideo {"user":7,"shown":true})"));
  const std::string colour = pixel_near(rig, rig.main_window(), 260, 190, 200, 60, 30);
  EXPECT_TRUE(near_colour(colour, 200, 60, 30)) << colour;
  const std::string around = pixel_near(rig, rig.main_window(), 50, 400, 0, 0, 0);
  EXPECT_TRUE(near_colour(around, 0, 0, 0)) << "black around the tile: " << around;
  // The same picture again: shown, not announced again; nothing reached the page.
  EXPECT_EQ(rig.command(key, "SINK"), "SINK 1");
  EXPECT_EQ(rig.count_for("nativeVideo", 1500ms), 0u);
  EXPECT_EQ(occurrences(rig.app().transcript(), "SEEN main frame"), 0u);

  // A record with 2-byte NAL lengths: the tile goes, the page is told and gets the frames itself.
  ASSERT_EQ(page_layout(rig, "{remove: [7]}"), "ok");
  ASSERT_EQ(page_layout(rig, place), "ok");
  auto bad = *frames[0].parameter_sets;
  bad[4] = 0xFD;
  EXPECT_EQ(rig.command("frame 7 1 1 90000 " + hex(bad) + " " + hex(frames[0].data), "SINK"), "SINK 0");
  EXPECT_TRUE(rig.app().wait_for(R"(SEEN main nativeVideo {"user":7,"shown":false})"));
  EXPECT_EQ(rig.command(key, "SINK"), "SINK 1");
  EXPECT_TRUE(rig.app().wait_for("SEEN main frame 00000007"));
  EXPECT_NE(
      rig.trace().find("WARN dovrin_desktop::native_video::gtk: native video: bad avcC; falling back to WebCodecs"),
      std::string::npos);
}

// A picture redraws only its tile's area; the page must still be drawn over that area, so that what the
// page lays over a tile (a dialog, a name tag) hides the picture instead of the picture hiding it.
TEST(ShellWindows, APageElementOverANativeTileStaysInFrontOfEveryNewPicture) {
  WindowsRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  SCOPED_TRACE(rig.trace());
  // Two key frames: the first orange, the second blue.
  const auto orange = testing::solid(200, 60, 30), blue = testing::solid(30, 90, 220);
  const auto frames = testing::encode_frames(
      320, 180, 2,
      [&](int i, std::uint8_t* p, int stride, int w, int h) { (i == 0 ? orange : blue)(i, p, stride, w, h); }, {1});
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_TRUE(frames[1].key && frames[1].parameter_sets);
  const auto frame_line = [&](const video::reassemble::Frame& f, int ts) {
    return "frame 7 1 1 " + std::to_string(ts) + " " + hex(*f.parameter_sets) + " " + hex(f.data);
  };

  // The tile lies in the upper half of the window; an opaque panel of the page covers part of it. The
  // page's log is hidden, so that the events it reports do not make the page draw itself again.
  EXPECT_EQ(rig.command("eval main document.body.style.background = 'transparent'; "
                        "document.getElementById('log').style.display = 'none'; "
                        "document.body.insertAdjacentHTML('beforeend', '<div style=\"position: fixed; left: 120px; "
                        "top: 120px; width: 120px; height: 60px; background: rgb(60, 200, 80)\"></div>')",
                        "DONE eval"),
            "DONE eval");
  const std::string drawn = pixel_near(rig, rig.main_window(), 180, 150, 60, 200, 80);
  ASSERT_TRUE(near_colour(drawn, 60, 200, 80)) << "the panel before the tile: " << drawn;
  const std::string place =
      "{place: [{user: 7, rect: {x: 100, y: 100, w: 320, h: 180}, clip: {x: 100, y: 100, w: 320, h: 180}, "
      "radius: 0, fit: 'cover', mirror: false, z: 0}]}";
  ASSERT_EQ(page_layout(rig, place), "ok");
  EXPECT_EQ(rig.command(frame_line(frames[0], 90000), "SINK"), "SINK 1");
  ASSERT_TRUE(rig.app().wait_for(R"(SEEN main nativeVideo {"user":7,"shown":true})"));
  const std::string first = pixel_near(rig, rig.main_window(), 340, 230, 200, 60, 30);
  ASSERT_TRUE(near_colour(first, 200, 60, 30)) << "the first picture beside the panel: " << first;

  // The second picture is not announced, so the page has no reason to draw itself again: only the
  // tile's redraw puts the panel over it.
  EXPECT_EQ(rig.command(frame_line(frames[1], 93000), "SINK"), "SINK 1");
  const std::string second = pixel_near(rig, rig.main_window(), 340, 230, 30, 90, 220);
  ASSERT_TRUE(near_colour(second, 30, 90, 220)) << "the second picture beside the panel: " << second;
  const std::string panel = pixel_near(rig, rig.main_window(), 180, 150, 60, 200, 80);
  EXPECT_TRUE(near_colour(panel, 60, 200, 80)) << "the panel over the tile: " << panel;
}

}  // namespace
}  // namespace dovrin
