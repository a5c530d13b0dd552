#pragma once
// `Core`: the one value through which the desktop shell reaches the application core. The shell's
// "core" thread builds it, drives it and drops it; nothing else touches it, so nothing inside is locked.
// Every state change goes through the reducer one event at a time and every effect the reducer asks
// for runs on the backend at once; results come back at the next tick.
//
//   Core core(wake, paths::config_dir());
//   core.apply(std::move(events), clock.now());   // a batch from the shell or the page
//   core.tick(clock.now());                       // every 33 ms
//   core.shutdown(true);                          // last

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "appcore/backend/backend.h"
#include "appcore/event.h"
#include "appcore/state/app_state.h"
#include "appcore/voice_test/test_action.h"
#include "appcore/voice_test/test_flow.h"
#include "client/session/hooks.h"
#include "runtime/clock.h"

namespace dovrin::appcore {

// A wall-clock reading: whole seconds since the Unix epoch (negative before it) and the nanoseconds
// into that second.
struct WallTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
};
// The system's wall clock now.
WallTime wall_now();
// The wall clock, for the voice test's generator seed, its result time stamps and the notification pause.
using WallClock = std::function<WallTime()>;

// What the core reaches the outside world with; the defaults are the real system.
struct CoreSetup {
  BackendSetup backend;  // its clock is the core's monotonic clock
  WallClock wall = wall_now;
};

// The generator seed for a wall-clock reading: its nanoseconds since the Unix epoch (modulo 2^64)
// XOR 0x9E3779B97F4A7C15, never 0 (0 and 1 give 1); a reading before the epoch counts as 1 ns.
std::uint64_t seed_from(WallTime wall);

// Whole Unix seconds of a wall-clock reading; 0 before the epoch.
std::uint64_t unix_seconds(WallTime wall);

class Core {
 public:
  // Loads the settings from `config_dir`/settings.json (defaults without a directory or a usable file),
  // seeds the generator from the wall clock and applies `Event::RefreshDevices`. Never fails.
  Core(session::WakeFn wake, std::optional<std::filesystem::path> config_dir, CoreSetup setup = {});

  // Applies `events` in order, all at `now`: each through the reducer, its commands run on the backend,
  // and the voice-test audio opened or closed when that event entered or left the voice-test screen.
  void apply(std::vector<Event> events, rt::Instant now);
  // One tick: the backend's results and session events, the voice-test messages (starting the
  // processing of a finished recording), then exactly one `Event::Tick` after the polled events.
  void tick(rt::Instant now);
  // Carries out a voice-test action and applies the events it produces.
  void test_action(const TestAction& action, rt::Instant now);
  // Disconnects (keeping the automatic-connection setting), closes the voice-test audio and, when
  // `save` and there is a configuration directory, writes the settings file. Called once, last.
  void shutdown(bool save);

  // The modes the voice test compares: the available ones with the strong mode at the stored `atten_db`.
  std::vector<audio::NsMode> test_modes() const;

  voice_test::TestFlow test;
  AppState state;
  Backend backend;
  std::uint64_t rng = 1;

 private:
  WallClock wall_;
  const rt::Clock* clock_;
};

}  // namespace dovrin::appcore
