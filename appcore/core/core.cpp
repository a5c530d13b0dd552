/*
 * Runs the application as a loop of single events: apply feeds each one to the reducer and
 * executes the resulting commands on the backend before the next is reduced. tick turns polled
 * backend results into such events, and test_action does the same with what the voice-test flow
 * returns. They share state, backend and test without locks, so calls must come from one thread.
 * The constructor loads the settings before its first event; shutdown writes them back on request.
 */
#include "appcore/core/core.h"

#include <utility>

#include <fmt/format.h>

#include "appcore/voice_test/process.h"
#include "client/audio/ns/factory.h"
#include "runtime/log.h"

namespace dovrin::appcore {
namespace {

constexpr std::string_view kLog = "appcore::core";
constexpr std::uint64_t kSeedMix = 0x9E3779B97F4A7C15;

// The backend seen by the voice-test flow: the audio thread's commands and the result files.
class BackendPort final : public voice_test::TestPort {
 public:
  explicit BackendPort(Backend& backend) : backend_(backend) {}
  void send(voice_test::TestCmd cmd) override { backend_.test_send(std::move(cmd)); }
  std::expected<std::filesystem::path, std::string> save_result(const voice_test::TestResult& result) override {
    return backend_.save_result(result);
  }
  std::expected<std::filesystem::path, std::string> save_wavs(const voice_test::TestResult& result,
                                                              const std::vector<voice_test::Clip>& clips) override {
    return backend_.save_wavs(result, clips);
  }

 private:
  Backend& backend_;
};

}  // namespace

WallTime wall_now() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr std::int64_t kNanos = 1'000'000'000;
  std::int64_t secs = ns / kNanos;
  std::int64_t rest = ns % kNanos;
  // Division truncates toward zero, so times before the epoch need a borrow: -1 ns gives secs 0
  // and rest -1, which become -1 and 999,999,999.
  if (rest < 0) {
    secs -= 1;
    rest += kNanos;
  }
  return {secs, static_cast<std::uint32_t>(rest)};
}

std::uint64_t seed_from(WallTime wall) {
  // Unsigned arithmetic wraps: the nanosecond count is taken modulo 2^64.
  const std::uint64_t since = wall.secs < 0 ? 1 : static_cast<std::uint64_t>(wall.secs) * 1'000'000'000u + wall.nanos;
  const std::uint64_t seed = since ^ kSeedMix;
  return seed <= 1 ? 1 : seed;
}

std::uint64_t unix_seconds(WallTime wall) { return wall.secs < 0 ? 0 : static_cast<std::uint64_t>(wall.secs); }

Core::Core(session::WakeFn wake, std::optional<std::filesystem::path> config_dir, CoreSetup setup)
    : backend(std::move(wake), std::move(config_dir), setup.backend),
      wall_(std::move(setup.wall)),
      clock_(setup.backend.clock) {
  state.settings = backend.load_settings();
  if (auto kept = backend.settings_kept()) state.settings_kept = kept->string();
  for (auto [kind, mode] :
       {std::pair{NsKind::Light, audio::NsMode::Kind::Light}, std::pair{NsKind::Strong, audio::NsMode::Kind::Strong}}) {
    if (auto why = audio::ns::missing_models(mode)) state.ns_unavailable.emplace_back(kind, std::move(*why));
  }
  backend.sweep_downloads();
  // The closure owns a copy of the clock function instead of pointing at this object.
  state.wall_unix_secs = [wall = wall_] { return unix_seconds(wall()); };
  rng = seed_from(wall_());
  std::vector<Event> first;
  first.emplace_back(Event::RefreshDevices{});
  apply(std::move(first), clock_->now());
}

void Core::apply(std::vector<Event> events, rt::Instant now) {
  for (Event& event : events) {
    // Sampled around each event, not around the batch, so a screen entered and left within one
    // batch still opens and closes the audio.
    const bool was_test = state.screen == Screen::VoiceTest;
    backend.run(state.update(std::move(event), now), state);
    const bool is_test = state.screen == Screen::VoiceTest;
    if (is_test && !was_test) {
      test.reset();
      backend.test_open(state.device_choice());
    } else if (was_test && !is_test) {
      backend.test_close();
    }
  }
}

std::vector<audio::NsMode> Core::test_modes() const {
  std::vector<audio::NsMode> modes = audio::ns::available_modes();
  for (auto& mode : modes) {
    if (mode.kind == audio::NsMode::Kind::Strong) mode.atten_lim_db = state.settings.atten_db;
  }
  return modes;
}

void Core::tick(rt::Instant now) {
  Backend::Polled polled = backend.poll();
  // Taken before the polled events are applied, so this tick's test messages see atten_db as it
  // stood beforehand.
  const std::vector<audio::NsMode> modes = test_modes();
  for (auto& msg : polled.tests) {
    if (auto shuffled = test.apply(std::move(msg), modes, rng)) {
      backend.test_process(test.run, test.recorded, std::move(*shuffled), voice_test::processor(test.clip_buffers));
    }
  }
  // Goes last so that the reducer has seen this tick's results before it handles the tick.
  polled.events.emplace_back(Event::Tick{});
  apply(std::move(polled.events), now);
}

void Core::test_action(const TestAction& action, rt::Instant now) {
  BackendPort port(backend);
  std::vector<Event> events = test.act(action, port, state.settings.atten_db, unix_seconds(wall_()));
  apply(std::move(events), now);
}

void Core::shutdown(bool save) {
  if (!state.conn.is<Conn::Idle>()) {
    // The setting is remembered across the disconnect and put back before the commands run and the
    // file is written, so whatever the reducer does to it is not stored.
    const bool auto_connect = state.settings.auto_connect;
    Commands commands = state.update(Event::Disconnect{}, clock_->now());
    state.settings.auto_connect = auto_connect;
    backend.run(std::move(commands), state);
  }
  backend.test_close();
  if (!save) return;
  // A failed write is only logged, and shutdown still returns normally.
  if (auto saved = backend.write_settings(state.settings); !saved) {
    log::warn(kLog, fmt::format("saving settings on exit failed: {}", saved.error().message()));
  }
}

}  // namespace dovrin::appcore
