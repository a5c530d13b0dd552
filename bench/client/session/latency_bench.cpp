// Device to device: clicks played into the left channel of a stereo null sink reach session A's
// microphone (a remap source on that channel), travel through the test server to session B, whose
// speaker is a remap sink on the right channel. One stereo recording of the sink's monitor holds both,
// so each click's latency is the distance between its onsets on the two channels.
// Args: relay jitter in ms, noise suppression on A (0 off, 1 light).

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/session/voice_session.h"
#include "tests/support/pulse_daemon.h"
#include "tools/testserver/server.h"

namespace {

using namespace dovrin;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kClickEvery = kRate / 2;  // a click every 500 ms
constexpr std::size_t kClicks = 24;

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

std::vector<float> clicks() {
  std::vector<float> out(kClickEvery * kClicks + kRate, 0.0f);
  for (std::size_t c = 0; c < kClicks; ++c) {
    for (std::size_t i = 0; i < 480; ++i) {
      out[c * kClickEvery + kRate / 2 + i] =
          static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    }
  }
  return out;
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

// Onsets on one channel: the first sample above `threshold` after at least 200 ms below it.
std::vector<std::size_t> onsets(const std::vector<float>& stereo, int channel, float threshold) {
  std::vector<std::size_t> found;
  std::size_t quiet = kRate;
  for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
    if (std::abs(stereo[2 * i + channel]) > threshold) {
      if (quiet >= kRate / 5) found.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return found;
}

void BM_ClickLatency(benchmark::State& state) {
  const auto jitter = static_cast<std::uint32_t>(state.range(0));
  const bool ns_light = state.range(1) != 0;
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
  std::vector<double> latencies;
  for (auto _ : state) {
    auto a_config = config("a", "AIn", "Speaker");
    if (ns_light) a_config.ns = audio::NsMode::light();
    auto a = session::VoiceSession::start(std::move(a_config));
    auto b = session::VoiceSession::start(config("b", "Microphone", "BOut"));
    if (!a || !b) {
      state.SkipWithError("session did not start");
      return;
    }
    std::this_thread::sleep_for(2s);  // devices settle, jitter buffers fill
    const auto signal = clicks();
    std::thread player([&] { (void)(*daemon)->play("click_out", kRate, signal); });
    const auto stereo = record_stereo((*daemon)->server(), "link.monitor", signal.size() + kRate);
    player.join();
    for (auto lead : onsets(stereo, 0, 0.3f)) {
      for (auto heard : onsets(stereo, 1, 0.05f)) {
        if (heard > lead) {
          if (heard - lead < kRate / 2) latencies.push_back(static_cast<double>(heard - lead) * 1000.0 / kRate);
          break;
        }
      }
    }
    session::VoiceSession::shutdown(std::move(*b));
    session::VoiceSession::shutdown(std::move(*a));
  }
  if (latencies.empty()) {
    state.SkipWithError("no click arrived");
    return;
  }
  std::ranges::sort(latencies);
  state.counters["clicks"] = static_cast<double>(latencies.size());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
  state.counters["max_ms"] = latencies.back();
}

BENCHMARK(BM_ClickLatency)->Args({0, 0})->Args({20, 0})->Args({0, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
