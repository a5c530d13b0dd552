#pragma once
// The probe's fake sound card: a fake device layer with one microphone and one speaker (48 kHz mono),
// clocked in real time by the thread "fake-audio", which every 10 ms feeds the microphone from a tone,
// silence or a WAV file and takes the speaker's samples.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/audio/devices/fake_backend.h"
#include "runtime/thread.h"

namespace dovrin::voiceprobe {

class FakeAudio {
 public:
  // `input`: the microphone's samples, repeated; empty: silence. `keep_played`: whether `stop` is to
  // answer what the speaker played (otherwise it is not kept).
  FakeAudio(std::vector<float> input, bool keep_played);
  ~FakeAudio();

  const std::shared_ptr<audio::FakeDeviceLayer>& layer() const { return layer_; }
  // Stops the clock and answers everything the speaker played (empty unless it was kept).
  std::vector<float> stop();

  static std::vector<float> tone(double hz, std::size_t samples);

 private:
  void run();

  std::shared_ptr<audio::FakeDeviceLayer> layer_;
  std::vector<float> input_;
  bool keep_played_;
  std::mutex mutex_;
  std::vector<float> played_;
  std::atomic<bool> running_{true};
  rt::NamedThread thread_;
};

}  // namespace dovrin::voiceprobe
