// The bypass worker: one request waits at most, the status follows the unit's answers, slow changes are
// logged as such, and dropping the unit lets an in-flight change finish before the unit stops.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/log.h"
#include "runtime/thread.h"
#include "tests/client/audio/echo/vpio_rig.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

// Blocks the bypass property call until released; tells when a call has entered.
class Gate {
 public:
  // Counts the entry and notifies before blocking, so wait_entered can return while this call is
  // still held. The wait gives up the mutex, which lets open() take it. open_ is never cleared, so
  // calls after open() pass straight through.
  void enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // entered_ only grows, so this returns at once if the call got in earlier.
  void wait_entered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

// Waits (bounded) until the status leaves Pending.
BypassState settled(const Vpio& vpio) {
  // At least 20 s of polling; after that Pending is returned and the caller's check fails instead
  // of hanging. Calling this right after a request only works if the request itself sets the
  // status back to Pending, or the previous answer would come back.
  for (int i = 0; i < 20000 && vpio.bypass_status() == BypassState::Pending; ++i) std::this_thread::sleep_for(1ms);
  return vpio.bypass_status();
}

TEST(VpioBypass, StatusFollowsTheUnitsAnswers) {
  log::CaptureSink sink;
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  Vpio& unit = **vpio;
  EXPECT_EQ(unit.bypass_status(), BypassState::Pending);

  ASSERT_TRUE(unit.request_bypass(true));
  EXPECT_EQ(settled(unit), BypassState::Bypassed);
  ASSERT_TRUE(unit.request_bypass(false));
  EXPECT_EQ(settled(unit), BypassState::Active);
  // Set only after the second answer has settled, so the failure can hit the third request alone.
  rig.script->fail("bypass", "PulseAudio: Connection terminated");
  ASSERT_TRUE(unit.request_bypass(true));
  EXPECT_EQ(settled(unit), BypassState::Refused);

  // The sink was in place before start, so exactly three records means one per request and none
  // for the start.
  const auto records = sink.with_message("voice processing bypass");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].field("on"), "true");
  EXPECT_EQ(records[0].field("status"), "ok");
  EXPECT_EQ(records[2].field("status"), "PulseAudio: Connection terminated");
  EXPECT_EQ(records[0].target, "client::audio::vpio");
  const auto threads = rt::process_thread_names();
  EXPECT_NE(std::find(threads.begin(), threads.end(), "vpio-bypass"), threads.end());
}

TEST(VpioBypass, OneRequestWaitsAtMost) {
  VpioRig rig;
  Gate gate;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  // Installed after start, so the bypass call that start makes itself does not block in the gate.
  // The gate is declared before vpio and therefore outlives it.
  rig.script->on_bypass([&](bool) { gate.enter(); });
  Vpio& unit = **vpio;
  ASSERT_TRUE(unit.request_bypass(true));
  gate.wait_entered(1);  // the worker took the first request and is inside the property call
  // Depends on wait_entered above: until the worker has taken the first request, that one could
  // still fill the single place and this one would be refused.
  EXPECT_TRUE(unit.request_bypass(false)) << "the queue is empty again";
  EXPECT_FALSE(unit.request_bypass(true)) << "a request still waits";
  EXPECT_EQ(unit.bypass_status(), BypassState::Pending);
  gate.open();
  // The waiting request (false) is applied last; the refused one never reaches the unit.
  for (int i = 0; i < 5000; ++i) {
    // Polls the call list, because the status alone does not tell which of the two accepted
    // requests was answered.
    const auto calls = rig.script->calls();
    if (std::count(calls.begin(), calls.end(), "bypass=0") == 2) break;  // start's own bypass 0 + request
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(settled(unit), BypassState::Active);
  const auto calls = rig.script->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "bypass=1"), 1);
}

TEST(VpioBypass, SlowChangesAreLoggedAsWarnings) {
  log::CaptureSink sink;
  VpioRig rig;
  std::chrono::milliseconds step = 60ms;
  std::mutex step_mutex;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  // The change takes no real time: the hook moves the injected clock, so the logged duration is
  // exactly the step. The hook runs on the unit's worker while the test rewrites step, hence the
  // mutex.
  rig.script->on_bypass([&](bool) {
    std::lock_guard lock(step_mutex);
    rig.clock.advance(step);
  });
  ASSERT_TRUE((*vpio)->request_bypass(true));
  ASSERT_EQ(settled(**vpio), BypassState::Bypassed);
  {
    std::lock_guard lock(step_mutex);
    step = 50ms;
  }
  ASSERT_TRUE((*vpio)->request_bypass(false));
  ASSERT_EQ(settled(**vpio), BypassState::Active);

  const auto slow = sink.with_message("voice processing bypass was slow");
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(slow[0].level, log::Level::Warn);
  EXPECT_EQ(slow[0].field("ms"), "60");
  EXPECT_EQ(slow[0].field("on"), "true");
  // The message must match as a whole, otherwise the slow record would be found here too and the
  // size would be 2.
  const auto quick = sink.with_message("voice processing bypass");
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_EQ(quick[0].field("ms"), "50") << "exactly 50 ms is not slow";
}

TEST(VpioBypass, DropWaitsForAnInFlightChangeBeforeStopping) {
  VpioRig rig;
  Gate gate;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  std::atomic<bool> finished_while_running{false};
  // Reads running() after the gate has opened but still inside the property call, so it would be
  // false if the drop had stopped the unit meanwhile.
  rig.script->on_bypass([&](bool) {
    gate.enter();
    finished_while_running = rig.script->running();
  });
  ASSERT_TRUE((*vpio)->request_bypass(true));
  gate.wait_entered(1);
  // The drop below is expected to block this thread until the change is done, so another thread
  // has to open the gate. The 20 ms give a drop that does not wait the time to stop the unit
  // first.
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.open();
  });
  vpio->reset();
  opener.join();
  const auto calls = rig.script->calls();
  const auto set = std::find(calls.begin(), calls.end(), "bypass=1");
  const auto stop = std::find(calls.begin(), calls.end(), "stop");
  ASSERT_NE(set, calls.end());
  ASSERT_NE(stop, calls.end());
  EXPECT_LT(set, stop);
  EXPECT_TRUE(finished_while_running) << "the unit stopped under an in-flight bypass change";
  // Compares everything from the stop to the end of the list, so a bypass call after the stop
  // would fail here as well.
  EXPECT_EQ(std::vector<std::string>(stop, calls.end()), (std::vector<std::string>{"stop", "uninitialize", "dispose"}));
  EXPECT_EQ(rig.script->instances(), 1);
}

}  // namespace
}  // namespace dovrin::audio
