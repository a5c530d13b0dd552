/*
 * Plays the part of a sound card in real time. The constructor registers both devices and starts
 * the clock thread, run moves 10 ms of samples each way per step, and stop ends the thread before
 * it returns what was kept.
 */
#include "tools/voiceprobe/fake_audio.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace dovrin::voiceprobe {

namespace {
constexpr std::size_t kPiece = 480;  // 10 ms at 48 kHz
}

FakeAudio::FakeAudio(std::vector<float> input, bool keep_played)
    : layer_(std::make_shared<audio::FakeDeviceLayer>()), input_(std::move(input)), keep_played_(keep_played) {
  layer_->add({"Fake Microphone", "fake-mic", audio::StreamConfig{48000, 1}, std::nullopt, {}, {}});
  layer_->add({"Fake Speaker", "fake-spk", std::nullopt, audio::StreamConfig{48000, 1}, {}, {}});
  layer_->set_default(audio::Direction::Input, "Fake Microphone");
  layer_->set_default(audio::Direction::Output, "Fake Speaker");
  // Started last, because run uses the layer and its devices at once.
  thread_ = rt::spawn_named("fake-audio", [this] { run(); });
}

FakeAudio::~FakeAudio() { stop(); }

std::vector<float> FakeAudio::stop() {
  running_ = false;
  // The joinable check lets the destructor call stop again after an explicit stop.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return played_;
}

std::vector<float> FakeAudio::tone(double hz, std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
  }
  return out;
}

void FakeAudio::run() {
  std::vector<float> piece(kPiece, 0.0f);
  std::size_t at = 0;
  auto next = std::chrono::steady_clock::now();
  while (running_) {
    // Counted from the previous deadline, not from now, so the time spent working does not add up
    // to drift.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
    for (auto& s : piece) {
      s = input_.empty() ? 0.0f : input_[at];
      // The position carries over between pieces: with 1000 samples they start at 0, 480, 960 and
      // 440.
      if (!input_.empty()) at = (at + 1) % input_.size();
    }
    layer_->run_input(piece);
    auto out = layer_->run_output(kPiece);
    if (!keep_played_) continue;
    std::lock_guard lock(mutex_);
    played_.insert(played_.end(), out.begin(), out.end());
  }
}

}  // namespace dovrin::voiceprobe
