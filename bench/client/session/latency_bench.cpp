// Device to device: clicks played into the left channel of a stereo null sink reach session A's
// microphone (a remap source on that channel), travel through the test server to session B, whose
// speaker is a remap sink on the right channel. One stereo recording of the sink's monitor holds both,
// so each click's latency is the distance between its onsets on the two channels.
// Args: relay jitter in ms, noise suppression on A (0 off, 1 light), mode: 0 steady (the clicks begin
// once B's buffer of A is at its floor), 1 stressed (the same, with threads spinning on the process's
// cores from the 8th second to the 12th, so that the audio threads must compete for them), 2 the start
// of a call (the clicks begin as soon as A's microphone delivers, without waiting for B's buffer).
// Beside the delays, the sessions' once-a-second delay records say where the milliseconds sat: A's
// capture queue, B's jitter target and depth, B's playback queue.

#include <pulse/simple.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/click_train.h"
#include "client/session/voice_session.h"
#include "runtime/log.h"
#include "tests/support/pulse_daemon.h"
#include "tools/testserver/server.h"

namespace {

using namespace dovrin;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kClicks = 24;
constexpr std::size_t kStressClicks = 40;  // 20 s: 8 s before the hog, 4 s with it, 8 s after
constexpr double kHogFrom = 8.0;
constexpr double kHogUntil = 12.0;
// A jitter buffer starts at this depth; any deeper is late packets.
constexpr double kStartDepth = 3.0;

enum class Mode : std::int64_t { Steady = 0, Stressed = 1, CallStart = 2 };

std::vector<std::string> modules() {
  auto m = testing::PulseDaemon::default_modules();
  m.push_back(
      "module-null-sink sink_name=link rate=48000 channels=2 channel_map=front-left,front-right "
      "sink_properties=device.description=Link");
  m.push_back(
      "module-remap-sink sink_name=click_out master=link channels=1 master_channel_map=front-left "
      "channel_map=mono sink_properties=device.description=ClickOut");
  m.push_back(
      "module-remap-sink sink_name=b_out master=link channels=1 master_channel_map=front-right "
      "channel_map=mono sink_properties=device.description=BOut");
  m.push_back(
      "module-remap-source source_name=a_in master=link.monitor channels=1 master_channel_map=front-left "
      "channel_map=mono source_properties=device.description=AIn");
  return m;
}

// Interleaved stereo from a source, `frames` long.
std::vector<float> record_stereo(const std::string& server, const std::string& source, std::size_t frames) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
  int error = 0;
  pa_simple* s =
      pa_simple_new(server.c_str(), "bench", PA_STREAM_RECORD, source.c_str(), "link", &spec, nullptr, nullptr, &error);
  std::vector<float> out(frames * 2);
  if (!s) return {};
  pa_simple_read(s, out.data(), out.size() * sizeof(float), &error);
  pa_simple_free(s);
  return out;
}

// Spins one thread per core the process may run on (twice over) from `from` to `until` after `start`.
class Hog {
 public:
  Hog(std::chrono::steady_clock::time_point start, double from, double until) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    const int threads = 2 * std::max(1, CPU_COUNT(&set));
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, start, from, until] {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(from));
        const auto end = start + std::chrono::duration<double>(until);
        volatile std::uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end) n = n + 1;
      });
    }
  }
  ~Hog() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  Hog(const Hog&) = delete;
  Hog& operator=(const Hog&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Heard {
  double at_s;  // when the click was played, from the start of the train
  double ms;    // its delay
};

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[v.size() / 2];
}

double number(const log::Record& r, std::string_view field) {
  const auto text = r.field(field);
  return text.empty() ? 0.0 : std::stod(text);
}

// "7: target 2 depth 1.0 wait 6.5" (one remote): the target, the depth and the packets' wait for the
// pass; zeros when absent (the wait: -1).
std::tuple<double, double, double> jitter_of(const std::string& text) {
  const std::string one = text.substr(0, text.find(','));
  const auto after = [&](std::string_view key, double absent) {
    const auto at = one.find(key);
    return at == std::string::npos ? absent : std::stod(one.substr(at + key.size()));
  };
  return {after("target ", 0.0), after("depth ", 0.0), after("wait ", -1.0)};
}

// The targets of A's jitter buffer at B, from B's once-a-second delay records, oldest first.
std::vector<double> b_targets_of_a(const log::CaptureSink& records, std::uint32_t a_id, std::uint32_t b_id) {
  std::vector<double> targets;
  for (const auto& r : records.with_message("audio delay parts")) {
    if (static_cast<std::uint32_t>(number(r, "user")) != b_id) continue;
    const auto text = r.field("jitter");
    const auto from_a = text.find(std::to_string(a_id) + ": ");
    if (from_a != std::string::npos) targets.push_back(std::get<0>(jitter_of(text.substr(from_a))));
  }
  return targets;
}

// The latest target of A's jitter buffer at B; 0 before any.
double b_target_of_a(const log::CaptureSink& records, std::uint32_t a_id, std::uint32_t b_id) {
  const auto targets = b_targets_of_a(records, a_id, b_id);
  return targets.empty() ? 0.0 : targets.back();
}

// Whether A's microphone has delivered (the engine logs its first callback).
bool a_mic_delivers(const log::CaptureSink& records) {
  const auto firsts = records.with_message("input stream first callback");
  return std::ranges::any_of(firsts, [](const log::Record& r) { return r.field("device") == "AIn"; });
}

void BM_ClickLatency(benchmark::State& state) {
  const auto jitter = static_cast<std::uint32_t>(state.range(0));
  const bool ns_light = state.range(1) != 0;
  const auto mode = static_cast<Mode>(state.range(2));
  const bool stress = mode == Mode::Stressed;
  const std::size_t count = stress ? kStressClicks : kClicks;
  auto daemon = testing::PulseDaemon::start(modules());
  if (!daemon) {
    state.SkipWithError(("no sound server: " + daemon.error()).c_str());
    return;
  }
  testserver::ServerConfig server_config;
  server_config.faults.jitter_ms = jitter;
  auto server = testserver::TestServer::start(server_config);
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  auto config = [&](std::string name, std::string input, std::string output) {
    session::SessionConfig c;
    c.server = *net::SocketAddr::parse("127.0.0.1:" + std::to_string((*server)->port()));
    c.token = "t";
    c.name = std::move(name);
    c.join = 1;
    c.ptt_open = true;
    c.devices.input = std::move(input);
    c.devices.output = std::move(output);
    c.audio.pulse_server = (*daemon)->server();
    return c;
  };
  std::vector<Heard> heard;
  log::CaptureSink records;
  std::uint32_t a_id = 0;
  std::uint32_t b_id = 0;
  double settle_s = 0.0;
  double target_at_start = 0.0;
  for (auto _ : state) {
    auto a_config = config("a", "AIn", "Speaker");
    if (ns_light) a_config.ns = audio::NsMode::light();
    auto a = session::VoiceSession::start(std::move(a_config));
    auto b = session::VoiceSession::start(config("b", "Microphone", "BOut"));
    if (!a || !b) {
      state.SkipWithError("session did not start");
      return;
    }
    a_id = a->welcome().user_id;
    b_id = b->welcome().user_id;
    // Devices settle and jitter buffers fill. A buffer starts at a depth of 3 and comes down to its
    // floor of 2 after 150 frames of play when the frame it gives up is a small one, else after 200
    // (the silence before the clicks is all of one size: 4 s). Clicks played before that would pay
    // the third frame, so they start once B's record shows A's buffer at 2 (or after 20 s). At the
    // start of a call they start once A's microphone delivers: what its first seconds do to B's buffer
    // is what that case measures.
    const auto settling = std::chrono::steady_clock::now();
    const auto settled = [&] {
      return mode == Mode::CallStart ? a_mic_delivers(records) : b_target_of_a(records, a_id, b_id) == 2.0;
    };
    while (!settled() && std::chrono::steady_clock::now() - settling < 20s) {
      std::this_thread::sleep_for(mode == Mode::CallStart ? 10ms : 250ms);
    }
    settle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - settling).count();
    target_at_start = b_target_of_a(records, a_id, b_id);
    records.clear();
    const auto signal = bench::click_train(count);
    const auto start = std::chrono::steady_clock::now();
    std::optional<Hog> hog;
    if (stress) hog.emplace(start, kHogFrom, kHogUntil);
    std::thread player([&] { (void)(*daemon)->play("click_out", kRate, signal); });
    const auto stereo = record_stereo((*daemon)->server(), "link.monitor", signal.size() + kRate);
    player.join();
    hog.reset();
    for (const auto& [lead, delay] :
         bench::pair_onsets(bench::onsets(stereo, 2, 0, 0.3f), bench::onsets(stereo, 2, 1, 0.05f))) {
      heard.push_back({static_cast<double>(lead) / kRate - 0.5, static_cast<double>(delay) * 1000.0 / kRate});
    }
    session::VoiceSession::shutdown(std::move(*b));
    session::VoiceSession::shutdown(std::move(*a));
  }
  if (heard.empty()) {
    state.SkipWithError("no click arrived");
    return;
  }
  std::vector<double> all;
  for (const auto& h : heard) all.push_back(h.ms);
  std::ranges::sort(all);
  state.counters["clicks"] = static_cast<double>(all.size());
  state.counters["median_ms"] = all[all.size() / 2];
  state.counters["p95_ms"] = all[std::min(all.size() - 1, all.size() * 95 / 100)];
  state.counters["max_ms"] = all.back();
  // How long the clicks waited for the buffer's floor (or for A's microphone), and B's target of A
  // when they began.
  state.counters["settle_s"] = settle_s;
  state.counters["b_target_at_start"] = target_at_start;

  // Where the delay sat, as the sessions reported it each second while the clicks played.
  std::vector<double> mic, spk, spk_min, target, depth, wait, pull;
  for (const auto& r : records.with_message("audio delay parts")) {
    const auto user = static_cast<std::uint32_t>(number(r, "user"));
    if (user == a_id) mic.push_back(number(r, "mic_ms"));
    if (user != b_id) continue;
    spk.push_back(number(r, "spk_ms"));
    spk_min.push_back(number(r, "spk_min_ms"));
    if (r.field("pull_ms") != "-" && !r.field("pull_ms").empty()) pull.push_back(number(r, "pull_ms"));
    const auto jitter_text = r.field("jitter");
    const auto from_a = jitter_text.find(std::to_string(a_id) + ": ");
    if (from_a == std::string::npos) continue;
    const auto [t, d, w] = jitter_of(jitter_text.substr(from_a));
    target.push_back(t);
    depth.push_back(d);
    if (w >= 0.0) wait.push_back(w);
  }
  state.counters["a_mic_ms"] = median(mic);
  state.counters["b_jitter_target"] = median(target);
  state.counters["b_jitter_depth"] = median(depth);
  state.counters["b_spk_ms"] = median(spk);
  state.counters["b_spk_min_ms"] = median(spk_min);
  // The two phases a start draws: B's pass against A's packets, and B's speaker's blocks against its pass.
  state.counters["b_wait_ms"] = median(wait);
  state.counters["b_pull_ms"] = median(pull);

  if (mode == Mode::CallStart) {
    // The seconds from the first click until B's buffer of A was at its floor (-1: never; in whole
    // seconds, as B's records come once a second), and the deepest it went. Deeper than it starts is
    // late packets: a talker's first seconds that reached the far end late hold it there for seconds
    // more, and every click meanwhile pays the frames.
    const auto targets = b_targets_of_a(records, a_id, b_id);
    const auto floor_at = std::ranges::find(targets, 2.0);
    const double deepest = targets.empty() ? 0.0 : std::ranges::max(targets);
    state.counters["floor_after_s"] =
        floor_at == targets.end() ? -1.0 : static_cast<double>(floor_at - targets.begin()) + 1.0;
    state.counters["b_target_max"] = deepest;
    if (deepest > kStartDepth) {
      state.SkipWithError(("late packets from the talker's first seconds: the listener's buffer went to " +
                           std::to_string(static_cast<int>(deepest)) + " frames")
                              .c_str());
    }
  }

  if (stress) {
    // Before, during and after the hog; and how long after it the delay was back to at most 10 ms
    // above the median before it, for good (the time of the first click from which every later one
    // is; -1 when the last one is not).
    std::vector<double> before, during, after;
    for (const auto& h : heard) {
      (h.at_s < kHogFrom ? before : h.at_s < kHogUntil ? during : after).push_back(h.ms);
    }
    const double base = median(before);
    double back_s = -1.0;
    for (auto it = heard.rbegin(); it != heard.rend() && it->at_s >= kHogUntil; ++it) {
      if (it->ms > base + 10.0) break;
      back_s = it->at_s - kHogUntil;
    }
    state.counters["before_ms"] = base;
    state.counters["during_ms"] = median(during);
    state.counters["after_ms"] = median(after);
    state.counters["back_after_s"] = back_s;
  }
}

BENCHMARK(BM_ClickLatency)
    ->Args({0, 0, 0})
    ->Args({20, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 0, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
