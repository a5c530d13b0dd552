#pragma once
// Running the Linux voice-processing unit against a private PulseAudio daemon: far-end speech is played
// to the null sink, the sink's monitor is the microphone, and the echo return loss enhancement is
// measured over a window after convergence. Shared by the integration test and the benchmark.

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/echo/linux_voice_unit.h"
#include "client/audio/devices/pulse_layer.h"
#include "client/audio/echo/vpio.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin::audio::echo_measure {

// The microphone signal of a synthetic room for a far-end signal at 48 kHz: the echo arrives after
// 60 ms at -6 dB with a -14 dB reflection 15 ms later, over faint noise.
inline std::vector<float> synthetic_room(const std::vector<float>& far) {
  std::vector<float> near(far.size(), 0.0f);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1e-4f);
  const std::size_t direct = 48 * 60;
  const std::size_t reflection = 48 * 75;
  for (std::size_t i = 0; i < far.size(); ++i) {
    float v = noise(random);
    if (i >= direct) v += 0.5f * far[i - direct];
    if (i >= reflection) v += 0.2f * far[i - reflection];
    near[i] = v;
  }
  return near;
}

// What one measured window shows.
struct Window {
  double near_energy = 0.0;         // the microphone before the unit (the echo)
  double captured_energy = 0.0;     // what reached the capture ring
  std::uint64_t blocks = 0;         // 10 ms blocks processed
  std::uint64_t cpu_ns = 0;         // canceller CPU time
  std::uint64_t stream_errors = 0;  // underruns and overruns the sound server reported
  std::uint64_t unpaired = 0;       // blocks cancelled against a silent far end

  // 10·log10(echo / what is left), in dB.
  double erle_db() const {
    if (captured_energy <= 0.0) return 99.0;
    return 10.0 * std::log10(near_energy / captured_energy);
  }
  // Canceller CPU per 10 ms block, in microseconds.
  double cpu_us_per_block() const { return blocks == 0 ? 0.0 : static_cast<double>(cpu_ns) / 1000.0 / blocks; }
};

// The unit opened through the echo-cancelling backend on a daemon whose default microphone is the
// monitor of its default speaker.
class EchoRig {
 public:
  // Points the daemon's default input at the speaker's monitor and opens the unit; an error text when
  // that fails.
  std::string open(const testing::PulseDaemon& daemon) {
    if (auto set = daemon.pactl({"set-default-source", "spk.monitor"}); !set) return set.error();
    auto layer = PulseLayer::connect(daemon.server());
    if (!layer) return layer.error();
    layer_ = *layer;
    backend_ = make_voice_processing(layer_);
    auto io = backend_->open(DeviceChoice{std::nullopt, std::nullopt, true});
    if (!io) return io.error().message();
    io_ = std::make_unique<AudioIo>(std::move(*io));
    vpio_ = dynamic_cast<Vpio*>(io_->streams.get());
    if (vpio_ == nullptr) return "the backend did not open the voice-processing unit";
    unit_ = dynamic_cast<LinuxVoiceUnit*>(&vpio_->unit());
    if (unit_ == nullptr) return "not the Linux unit";
    return {};
  }

  Vpio& vpio() { return *vpio_; }
  AudioIo& io() { return *io_; }

  // Plays `far` (looping) for `span` in real time, keeping about 40 ms queued like the engine does,
  // and drains the capture ring. With `measure`, answers the window's figures.
  Window play(const std::vector<float>& far, std::chrono::milliseconds span) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + span;
    Window window;
    const LinuxVoiceMetrics before = unit_->metrics();
    std::vector<float> chunk(960);
    while (clock::now() < until) {
      while (io_->playback.occupied_len() < 1920) {
        for (float& s : chunk) {
          s = far[cursor_];
          cursor_ = (cursor_ + 1) % far.size();
        }
        io_->playback.push_slice(chunk);
      }
      window.captured_energy += drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    window.captured_energy += drain();
    const LinuxVoiceMetrics after = unit_->metrics();
    window.near_energy = after.near_energy - before.near_energy;
    window.blocks = after.blocks - before.blocks;
    window.cpu_ns = after.cpu_ns - before.cpu_ns;
    window.stream_errors = after.stream_errors - before.stream_errors;
    window.unpaired = after.unpaired - before.unpaired;
    return window;
  }

  // Asks for bypass on or off and waits (bounded) for the unit's answer.
  bool set_bypass(bool on) {
    if (!vpio_->request_bypass(on)) return false;
    const auto want = on ? BypassState::Bypassed : BypassState::Active;
    for (int i = 0; i < 2000 && vpio_->bypass_status() != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return vpio_->bypass_status() == want;
  }

 private:
  double drain() {
    double sum = 0.0;
    float samples[1024];
    std::size_t n = 0;
    while ((n = io_->capture.pop_slice(samples)) > 0) {
      for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    }
    return sum;
  }

  std::shared_ptr<PulseLayer> layer_;
  std::unique_ptr<AudioBackend> backend_;
  std::unique_ptr<AudioIo> io_;
  Vpio* vpio_ = nullptr;
  LinuxVoiceUnit* unit_ = nullptr;
  std::size_t cursor_ = 0;
};

}  // namespace dovrin::audio::echo_measure
