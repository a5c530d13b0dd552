#pragma once
// The DeepFilterNet3 runtime: the signal processing around the three networks (analysis, features,
// local-SNR gating, ERB gains, deep filtering, post-filter, attenuation limit, synthesis) on the
// frame-by-frame inference engine. One channel, 48 kHz, hops of 480 samples with the shipped model.

#include <complex>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/audio/dfn/graph.h"

namespace dovrin::audio::dfn {

// The model's signal parameters, from the [df] and [deepfilternet] sections of its config.ini.
struct Config {
  std::uint32_t sr = 0;
  std::uint32_t fft_size = 0;
  std::uint32_t hop_size = 0;
  std::uint32_t nb_erb = 0;
  std::uint32_t nb_df = 0;
  float norm_tau = 1.0f;
  std::uint32_t min_nb_erb_freqs = 0;
  std::uint32_t df_order = 0;
  std::uint32_t df_lookahead = 0;
  std::uint32_t conv_lookahead = 0;

  // Reads the keys above; a missing or unreadable key is an error naming it.
  static std::expected<Config, std::string> parse(std::string_view ini);
};

// The widths of the ERB bands over the fft_size/2+1 bins (every band at least `min_nb_freqs` wide).
std::vector<std::uint32_t> erb_widths(std::uint32_t sr, std::uint32_t fft_size, std::uint32_t nb_bands,
                                      std::uint32_t min_nb_freqs);

// The serialized model: the three graphs and the configuration text.
struct ModelBytes {
  std::span<const std::uint8_t> enc;
  std::span<const std::uint8_t> erb_dec;
  std::span<const std::uint8_t> df_dec;
  std::span<const std::uint8_t> config;

  // The model compiled into the program (spans are empty when the build had no model folder).
  static ModelBytes embedded();
};

// Run-time parameters.
struct Params {
  float post_filter_beta = 0.02f;
  float atten_lim_db = 100.0f;      // 100 or more: no limit
  float min_db_thresh = -10.0f;     // below: only noise, the frame is zeroed
  float max_db_erb_thresh = 30.0f;  // above: clean speech, nothing applied
  float max_db_df_thresh = 20.0f;   // above: ERB gains only, no deep filtering
};

class Runtime {
 public:
  // Loads the networks and prepares every buffer; the error names what failed, causes after ": ".
  static std::expected<Runtime, std::string> create(const ModelBytes& model, const Params& params);

  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  const Config& config() const;
  std::uint32_t channels() const { return 1; }

  // Processes one hop of `hop_size` samples. Refuses (leaving every state untouched) a hop with a
  // non-finite sample. Returns the hop's local SNR estimate in dB.
  std::expected<float, std::string> process(std::span<const float> in, std::span<float> out);

  // The local SNR of the last hop and which stages ran (for tests and statistics).
  struct Stages {
    bool zeroed = false;
    bool erb = false;
    bool df = false;
  };
  Stages last_stages() const;

  struct State;

 private:
  explicit Runtime(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace dovrin::audio::dfn
