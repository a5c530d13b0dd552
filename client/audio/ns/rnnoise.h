#pragma once
// Light noise suppression: the RNNoise default model run by FFmpeg's `arnndn` filter.

#include <cstdint>
#include <memory>

#include "client/audio/ns/suppressor.h"
#include "client/drop_log.h"

namespace dovrin::audio {

class Rnnoise final : public NoiseSuppressor {
 public:
  // A fresh denoiser with the compiled-in default model; the first hop it returns is silent.
  static BuildResult create();

  ~Rnnoise() override;
  // Runs one hop; a hop that fails (a non-finite sample, which would spoil the denoiser's state for
  // good, or an error of the filter graph) comes out silent and is noted in the failure log.
  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override;
  std::uint32_t delay_samples() const override { return 480; }
  std::uint32_t history_samples() const override { return 2208; }
  // A new denoiser state (a new filter graph), scratch zeroed, first hop silent again; when the new
  // graph cannot be built, notes it in the failure log and keeps the old one.
  void reset() override;

  struct Graph;

 private:
  Rnnoise() = default;
  std::unique_ptr<Graph> state_;
  DropLog fail_log_;
  float scratch_[kNsHop] = {};
  bool first_hop_ = true;
};

}  // namespace dovrin::audio
