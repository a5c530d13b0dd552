// The hot key's wish thread and press handler over a display-less event loop, with a key-grab component
// that records what it is asked and can hold the main thread inside a grab.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/hotkey/hotkey.h"
#include "desktop/shell/headless_shell.h"

namespace dovrin::desktop::hotkey {
namespace {

using namespace std::chrono_literals;

// What the recording component was asked, in order ("grab KeyA", "release").
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<std::string> events;
  bool hold_grabs = false;
  bool refuse = false;

  void add(std::vector<std::string>& to, std::string text) {
    std::lock_guard lock(mutex);
    to.push_back(std::move(text));
    changed.notify_all();
  }
  template <typename P>
  bool wait(P done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return done(); });
  }
};

class RecordingShortcuts final : public Shortcuts {
 public:
  explicit RecordingShortcuts(Record& r) : r_(r) {}
  std::expected<void, std::string> grab(const Accelerator& combination) override {
    r_.add(r_.calls, "grab " + combination.code);
    std::unique_lock lock(r_.mutex);
    r_.changed.wait(lock, [&] { return !r_.hold_grabs; });
    if (r_.refuse) return std::unexpected(std::string("taken"));
    return {};
  }
  std::expected<void, std::string> release() override {
    r_.add(r_.calls, "release");
    return {};
  }

 private:
  Record& r_;
};

std::string name(const appcore::Event& e) {
  if (std::holds_alternative<appcore::Event::PttDown>(e.value)) return "PttDown";
  if (std::holds_alternative<appcore::Event::PttUp>(e.value)) return "PttUp";
  return "other";
}

// Runs `body` on a thread of its own while the shell's loop runs on this one, with a started hot key.
template <typename Body>
void with_hotkey(Record& r, Body body) {
  HeadlessShell shell;
  Hotkey key([&r](appcore::Event e) { r.add(r.events, name(e)); },
             [&r](KeyHandler) { return std::make_unique<RecordingShortcuts>(r); });
  std::thread driver;
  shell.run(
      [&] {
        key.start(shell);
        driver = std::thread([&] {
          body(key);
          shell.quit(0);
        });
      },
      [] {});
  driver.join();
}

TEST(HotkeyWorker, OnlyTheNewestOfTheWishesQueuedWhileBusyIsActedOn) {
  Record r;
  with_hotkey(r, [&](Hotkey& key) {
    {
      std::lock_guard lock(r.mutex);
      r.hold_grabs = true;
    }
    key.want("Alt+KeyA");
    ASSERT_TRUE(r.wait([&] { return r.calls.size() == 1; }));
    key.want("Alt+KeyB");
    key.want("KeyC");
    key.want("Alt+KeyD");
    {
      std::lock_guard lock(r.mutex);
      r.hold_grabs = false;
      r.changed.notify_all();
    }
    ASSERT_TRUE(r.wait([&] { return r.calls.size() == 3; }));
    for (int i = 0; i < 2000 && !key.status().active; ++i) std::this_thread::sleep_for(10ms);
  });
  EXPECT_EQ(r.calls, (std::vector<std::string>{"grab KeyA", "release", "grab KeyD"}));
}

TEST(HotkeyWorker, RepeatsAndStrayReleasesSendNothingAndAWishWhileHeldEndsTheTalk) {
  Record r;
  with_hotkey(r, [&](Hotkey& key) {
    key.want("F13");
    for (int i = 0; i < 2000 && !key.status().active; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(key.status().active);
    key.on_key(false);  // a release without a press
    key.on_key(true);
    key.on_key(true);
    key.on_key(true);
    key.on_key(false);
    key.on_key(false);
    key.on_key(true);
    // Push-to-talk off while held: the key goes back and the talk ends once.
    key.want(std::nullopt);
    ASSERT_TRUE(r.wait([&] { return r.events.size() == 4; }));
    for (int i = 0; i < 2000 && key.status().active; ++i) std::this_thread::sleep_for(10ms);
    key.on_key(false);
    EXPECT_FALSE(key.status().active);
    EXPECT_FALSE(key.status().error.has_value());
  });
  EXPECT_EQ(r.events, (std::vector<std::string>{"PttDown", "PttUp", "PttDown", "PttUp"}));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"grab F13", "release"}));
}

TEST(HotkeyWorker, ARefusedGrabGivesTheRegistrationText) {
  Record r;
  r.refuse = true;
  HotkeyStatus status;
  with_hotkey(r, [&](Hotkey& key) {
    key.want("Ctrl+KeyP");
    for (int i = 0; i < 2000 && !key.status().error; ++i) std::this_thread::sleep_for(10ms);
    status = key.status();
  });
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.error, std::string(kNotRegistered));
}

}  // namespace
}  // namespace dovrin::desktop::hotkey
