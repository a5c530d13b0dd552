#pragma once
// Strong noise suppression: DeepFilterNet3 on the project's own inference engine, attenuating noise by
// at most a limit in dB.

#include <cstdint>
#include <memory>

#include "client/audio/dfn/runtime.h"
#include "client/audio/ns/suppressor.h"
#include "client/drop_log.h"

namespace dovrin::audio {

class DeepFilter final : public NoiseSuppressor {
 public:
  // A fresh suppressor from the compiled-in model. Fails with AudioError::Ns (mode text "strong:{limit}")
  // when the model is missing or unusable, or when it is not for 48000 Hz, hop 480, one channel.
  static BuildResult create(float atten_lim_db);
  // The same from other model bytes (tests use it to offer a model of another geometry).
  static std::expected<std::unique_ptr<DeepFilter>, AudioError> create_from(float atten_lim_db,
                                                                            const dfn::ModelBytes& model);

  // Runs one hop; a hop the runtime refuses (a non-finite sample) comes out silent and is noted in the
  // failure log.
  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override;
  // window + hop × (L − 1), L the larger lookahead: 1440 with the shipped model.
  std::uint32_t delay_samples() const override;
  // window + hop × (df_order + L − 1): 3840 with the shipped model.
  std::uint32_t history_samples() const override;
  // Builds a complete new suppressor with the same limit; on failure notes it and keeps the state.
  void reset() override;

  float atten_lim_db() const { return atten_lim_db_; }
  // The runtime's stages of the last hop (for tests).
  dfn::Runtime::Stages last_stages() const { return runtime_.last_stages(); }

 private:
  DeepFilter(dfn::Runtime runtime, float atten_lim_db, dfn::ModelBytes model)
      : runtime_(std::move(runtime)), atten_lim_db_(atten_lim_db), model_(model) {}
  NsGeometry geometry() const;

  dfn::Runtime runtime_;
  DropLog fail_log_;
  float atten_lim_db_;
  dfn::ModelBytes model_;
};

}  // namespace dovrin::audio
