#pragma once
// The Linux voice-processing unit's echo canceller: WebRTC audio processing (0.3) on 48 kHz mono float
// in 10 ms blocks. The far end (what the speaker plays) is analysed, the near end (the microphone) is
// processed in place. The reported delay is only a hint: the canceller estimates the delay itself
// (delay-agnostic mode with the extended filter), because the sound server's latency is not known
// exactly.
//
// Not thread-safe: the caller serialises the calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace webrtc {
class AudioProcessing;
}

namespace dovrin::audio {

class EchoCanceller {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::size_t kBlock = 480;  // 10 ms
  // The echo path delay reported with every near-end block, in ms.
  static constexpr int kReportedDelayMs = 40;

  // A canceller with echo cancellation on and digital automatic gain control when `agc`; an error
  // text naming the library's error when it refuses the configuration.
  static std::expected<EchoCanceller, std::string> create(bool agc);

  EchoCanceller(EchoCanceller&&) noexcept;
  EchoCanceller& operator=(EchoCanceller&&) noexcept;
  ~EchoCanceller();

  // Turns automatic gain control on or off; the library's error when it refuses.
  std::expected<void, std::string> set_agc(bool on);
  // Analyses one far-end block (kBlock samples).
  void analyze_far(std::span<const float> block);
  // Removes the echo from one near-end block (kBlock samples) in place.
  void process_near(std::span<float> block);
  // The library's own echo return loss enhancement estimate in dB (absent before it has one).
  std::optional<double> erle_estimate() const;

 private:
  explicit EchoCanceller(std::unique_ptr<webrtc::AudioProcessing> apm);
  std::unique_ptr<webrtc::AudioProcessing> apm_;
};

}  // namespace dovrin::audio
