#pragma once
// Strong noise suppression: DeepFilterNet3 on the project's own inference engine, with an attenuation
// limit.

#include <cstdint>
#include <memory>

#include "client/audio/noise_suppression.h"

namespace dovrin::audio {

class DeepFilter final : public NoiseSuppressor {
 public:
  // A fresh suppressor from the compiled-in model that attenuates noise by at most `atten_lim_db` dB.
  static BuildResult create(float atten_lim_db);

  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override;
  std::uint32_t delay_samples() const override;
  std::uint32_t history_samples() const override;
  void reset() override;
};

}  // namespace dovrin::audio
