/*
 * Fixture and helpers that let a test run a desktop program in a session of its own and compare
 * what the item shows with plain values. SetUp brings up the display, then the bus, then a client
 * on that bus; the watcher and the program start only when a test asks, in either order. State
 * goes in as text lines to the program and is observed separately through the client, so the
 * waiting helpers poll until the two agree. Failed reads become recognisable values rather than
 * errors.
 */
#pragma once
// A private X display, session bus and status-notifier watcher for the menu-bar item's tests, with the
// program under test driven over its standard input and the item read and clicked over D-Bus.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/menu/status_watcher.h"
#include "tests/support/shell_command.h"
#include "tests/support/x_session.h"

namespace dovrin {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Driven;
using testing::MenuEntry;
using testing::poll_until;
using testing::StatusClient;
using testing::StatusItem;
using testing::StatusWatcher;
using testing::XSession;

// Without the variable the path is relative, so it depends on the directory the test is run from.
inline fs::path binary_dir() {
  const char* dir = std::getenv("DOVRIN_BINARY_DIR");
  return dir ? dir : "build";
}

class TrayRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test name plus process id keeps parallel runs apart; the removal below clears what an
    // earlier process with the same id left.
    home_ = fs::temp_directory_path() /
            ("dovrin-tray-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    // XDG_RUNTIME_DIR has to be accessible to its owner only.
    fs::permissions(home_ / "run", fs::perms::owner_all);
    auto x = XSession::start();
    ASSERT_TRUE(x) << x.error();
    x_ = std::move(*x);
    auto bus = Driven::start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"}, {});
    ASSERT_TRUE(bus) << bus.error();
    bus_ = std::move(*bus);
    auto address = bus_->wait_for("unix:", 20s);
    ASSERT_TRUE(address) << bus_->transcript();
    address_ = *address;
    client_ = std::make_unique<StatusClient>(address_);
    ASSERT_TRUE(client_->connected());
  }

  void TearDown() override {
    // The program goes first because it uses the display and the bus, then both bus connections,
    // then the daemon. The fields' declaration order gives the same sequence on destruction.
    app_.reset();
    watcher_.reset();
    client_.reset();
    bus_.reset();
    x_.reset();
    if (!home_.empty()) fs::remove_all(home_);
  }

  void start_watcher() {
    auto watcher = StatusWatcher::start(address_);
    ASSERT_TRUE(watcher) << watcher.error();
    watcher_ = std::move(*watcher);
  }

  // Starts `argv` on the display and the bus with its own home folders and `env`.
  void start_program(const std::vector<std::string>& argv, std::vector<std::pair<std::string, std::string>> env) {
    // These pairs are appended after the caller's, and keep the program away from the user's own
    // session and settings.
    env.insert(env.end(), {{"DISPLAY", x_->display()},
                           {"DBUS_SESSION_BUS_ADDRESS", address_},
                           {"HOME", home_.string()},
                           {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                           {"XDG_CONFIG_HOME", (home_ / "config").string()},
                           {"XDG_CACHE_HOME", (home_ / "cache").string()},
                           {"XDG_DATA_HOME", (home_ / "data").string()}});
    auto app = Driven::start(argv, env, (home_ / "err.txt").string());
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
  }

  // dovrin-shelltest --windows --menu, until it is ready.
  void start_app() {
    start_program({(binary_dir() / "tools/shelltest/dovrin-shelltest").string(), "--windows", "--menu"}, {});
    ASSERT_TRUE(app_->wait_for("MENU ok", 60s)) << trace();
    ASSERT_TRUE(app_->wait_for("READY", 60s)) << trace();
  }

  // Usable before a program has started: the transcript part is then empty. Subclasses can append
  // their own logs.
  virtual std::string trace() const {
    return (app_ ? app_->transcript() : std::string()) + "\n--- standard error ---\n" +
           test::read_text(home_ / "err.txt");
  }

  // Sets the menu state: "IN MUTED DEAF CAMERA SHARING MENU_BAR [CHANNEL]".
  void menu(const std::string& state) {
    // The answer comes over the program's output, while the item is read over D-Bus, so callers
    // still poll for its new state.
    app_->send("menu " + state);
    ASSERT_TRUE(app_->wait_for("DONE menu")) << trace();
  }

  // A missing answer does not fail the test here; it returns a text such as "no answer to state"
  // for the caller to compare.
  std::string command(const std::string& line, const std::string& answer) {
    app_->send(line);
    auto got = app_->wait_for(answer);
    return got ? *got : "no answer to " + line;
  }

  std::string property(const StatusItem& item, const char* name) {
    return client_->property(item, name).value_or("<unreadable>");
  }
  std::string wait_property(const StatusItem& item, const char* name, const std::string& want,
                            std::chrono::milliseconds timeout = 20s) {
    return poll_until([&] { return property(item, name); }, want, timeout);
  }

  std::vector<MenuEntry> entries(const StatusItem& item) {
    return client_->menu(item).value_or(std::vector<MenuEntry>{});
  }
  // Reads the whole menu afresh on each call and takes the first match. For a missing label,
  // enabled stays true and checked false by default, so only the id and label reveal it.
  MenuEntry entry(const StatusItem& item, const std::string& label) {
    for (const MenuEntry& e : entries(item))
      if (e.label == label) return e;
    return MenuEntry{.id = -1, .label = "<missing " + label + ">"};
  }

  std::string windows() { return command("state", "STATE windows="); }

  fs::path home_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<Driven> bus_;
  std::string address_;
  std::unique_ptr<StatusClient> client_;
  std::unique_ptr<StatusWatcher> watcher_;
  std::unique_ptr<Driven> app_;
};

// Alpha and the colour bytes of one pixel of a PNG file; -1 when it does not load as a 36 × 36 RGBA.
struct Pixel {
  // Bytes are 0 to 255, so -1 cannot equal a pixel that was read.
  int r = -1, g = -1, b = -1, a = -1;
  bool operator==(const Pixel&) const = default;
};
inline Pixel pixel(const std::string& file, int x, int y) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!image) return {};
  Pixel p;
  if (gdk_pixbuf_get_width(image) == 36 && gdk_pixbuf_get_height(image) == 36 && gdk_pixbuf_get_has_alpha(image)) {
    // Rows may be padded, hence the rowstride: with 144 bytes a row, pixel (18, 3) starts at 3·144
    // + 18·4 = 504.
    const guchar* at = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * 4;
    p = {at[0], at[1], at[2], at[3]};
  }
  g_object_unref(image);
  return p;
}

// Flattens a menu so one string comparison checks order, labels and marks: a separator followed by
// a disabled, unchecked Mute gives "| Mute (off) [ ]; ".
inline std::string layout_text(const std::vector<MenuEntry>& entries) {
  std::string text;
  for (const MenuEntry& e : entries) {
    if (e.separator) {
      text += "| ";
      continue;
    }
    text += e.label + (e.enabled ? "" : " (off)") + (e.check ? (e.checked ? " [x]" : " [ ]") : "") + "; ";
  }
  return text;
}

}  // namespace dovrin
