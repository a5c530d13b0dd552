#pragma once
// Noise suppression of the microphone path: the mode, the suppressor interface shared by the three
// suppressors and the geometry their runtimes report. The suppressors themselves and the factory that
// picks one for a mode live beside this file (factory.h); the encoder thread's off-thread build state
// is in builds.h.
//
// Every suppressor works on hops of 480 samples (10 ms at 48 kHz mono float); a 960-sample frame is
// two hops. A suppressor is owned by exactly one thread at a time: it is moved, never shared.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "client/audio/errors.h"

namespace dovrin::audio {

inline constexpr std::size_t kNsHop = 480;    // samples per suppressor hop
inline constexpr std::size_t kNsFrame = 960;  // samples per frame (two hops)
inline constexpr std::uint32_t kNsRate = 48000;

// Which suppressor runs: none, RNNoise (light) or DeepFilterNet with an attenuation limit (strong).
// A small copyable value: a 32-bit tag and a 32-bit float payload.
struct NsMode {
  enum class Kind : std::uint32_t { Off = 0, Light = 1, Strong = 2 };

  Kind kind = Kind::Off;
  float atten_lim_db = 0.0f;  // meaningful for Strong only

  static constexpr NsMode off() { return {Kind::Off, 0.0f}; }
  static constexpr NsMode light() { return {Kind::Light, 0.0f}; }
  // Strong suppression that attenuates noise by at most `limit_db` dB.
  static constexpr NsMode strong(float limit_db) { return {Kind::Strong, limit_db}; }

  // Display form: "off", "light", "strong:100", "strong:12.5" (shortest decimal that reads back).
  std::string text() const;
  // Reads the display form back: "off", "light", "strong" (100 dB) or "strong:DB" with DB from 6 to 100;
  // anything else fails with the invalid-mode error's text.
  static std::expected<NsMode, std::string> parse(std::string_view text);
  // Debug form: "Off", "Light", "Strong { atten_lim_db: 100.0 }".
  std::string debug() const;

  // Equal when the kinds are equal and, for Strong, the limits are equal.
  bool operator==(const NsMode& other) const {
    return kind == other.kind && (kind != Kind::Strong || atten_lim_db == other.atten_lim_db);
  }
};

// The interface of the three suppressors.
class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;

  // Consumes one hop of 480 samples and writes one hop of 480 samples. `in` and `out` may be the same
  // buffer. Never allocates.
  virtual void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) = 0;
  // The algorithmic delay of the output behind the input, in samples.
  virtual std::uint32_t delay_samples() const = 0;
  // How many samples of past input the state depends on (the encoder feeds that much silence before
  // resuming after a silent stretch).
  virtual std::uint32_t history_samples() const = 0;
  // Back to the freshly built state.
  virtual void reset() = 0;
};

// No suppression: copies the input.
class Passthrough final : public NoiseSuppressor {
 public:
  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override;
  std::uint32_t delay_samples() const override { return 0; }
  std::uint32_t history_samples() const override { return 0; }
  void reset() override {}
};

using SuppressorBox = std::unique_ptr<NoiseSuppressor>;
using BuildResult = std::expected<SuppressorBox, AudioError>;
// Makes a suppressor for a mode; shared by reference count and callable from any thread (ns::build in
// factory.h is the one the program uses).
using NsFactory = std::shared_ptr<const std::function<BuildResult(NsMode)>>;

// The geometry a suppressor runtime reports.
struct NsGeometry {
  std::uint32_t sample_rate = 0;
  std::uint32_t hop = 0;
  std::uint32_t channels = 0;
  std::uint32_t window = 0;
  std::uint32_t df_order = 0;
  std::uint32_t df_lookahead = 0;
  std::uint32_t conv_lookahead = 0;

  // window + hop × (L − 1), L the larger lookahead.
  std::uint32_t delay_samples() const;
  // window + hop × (df_order + L − 1).
  std::uint32_t history_samples() const;
};

namespace ns {

// Runs the two hops of a 960-sample frame: samples 0..480, then 480..960.
void process_frame(NoiseSuppressor& suppressor, std::span<const float, kNsFrame> in, std::span<float, kNsFrame> out);

// Accepts only 48000 Hz, hop 480 and 1 channel; anything else is AudioError::Ns with the mode's text and
// "model wants {rate} Hz, hop {hop}, {channels} ch".
std::expected<void, AudioError> check_geometry(NsMode mode, const NsGeometry& geometry);

}  // namespace ns

}  // namespace dovrin::audio

template <>
struct fmt::formatter<dovrin::audio::NsMode> : fmt::formatter<std::string_view> {
  auto format(const dovrin::audio::NsMode& m, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(m.text(), ctx);
  }
};
