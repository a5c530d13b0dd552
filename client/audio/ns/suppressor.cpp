/*
 * Converts suppression modes to and from text, provides the suppressor that copies its input, and
 * derives delay and history from a runtime's reported geometry. Helpers split a frame into hops
 * and reject a geometry the hop interface cannot serve.
 */
#include "client/audio/ns/suppressor.h"

#include <algorithm>
#include <charconv>

namespace dovrin::audio {

std::string NsMode::text() const {
  switch (kind) {
    case Kind::Off: return "off";
    case Kind::Light: return "light";
    case Kind::Strong: return fmt::format("strong:{}", atten_lim_db);
  }
  // Reached only when kind holds a value outside the enumerators.
  return "off";
}

std::expected<NsMode, std::string> NsMode::parse(std::string_view text) {
  if (text == "off") return off();
  if (text == "light") return light();
  if (text == "strong") return strong(100.0f);
  if (text.starts_with("strong:")) {
    float db = 0.0f;
    const auto digits = text.substr(7);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), db);
    // Parsing must consume all the digits, so "strong:12dB" fails at the d; a NaN fails both range
    // comparisons.
    if (ec == std::errc() && end == digits.data() + digits.size() && db >= 6.0f && db <= 100.0f) return strong(db);
  }
  return std::unexpected(AudioError(AudioError::NsMode{std::string(text)}).message());
}

std::string NsMode::debug() const {
  switch (kind) {
    case Kind::Off: return "Off";
    case Kind::Light: return "Light";
    case Kind::Strong: {
      std::string v = fmt::format("{}", atten_lim_db);
      // A whole number such as 100 gains ".0"; the n leaves inf and nan as they are.
      if (v.find_first_of(".eEn") == std::string::npos) v += ".0";
      return fmt::format("Strong {{ atten_lim_db: {} }}", v);
    }
  }
  return "Off";
}

void Passthrough::process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) {
  if (in.data() != out.data()) std::copy(in.begin(), in.end(), out.begin());
}

std::uint32_t NsGeometry::delay_samples() const {
  const std::uint32_t l = std::max(df_lookahead, conv_lookahead);
  // The subtraction is unsigned, so zero lookahead is handled apart. With window 960, hop 480 and
  // lookaheads 2 and 1, this gives 960 + 480 = 1440.
  return window + hop * (l > 0 ? l - 1 : 0);
}

std::uint32_t NsGeometry::history_samples() const {
  const std::uint32_t l = std::max(df_lookahead, conv_lookahead);
  const std::uint32_t taps = df_order + l;
  return window + hop * (taps > 0 ? taps - 1 : 0);
}

namespace ns {

void process_frame(NoiseSuppressor& suppressor, std::span<const float, kNsFrame> in, std::span<float, kNsFrame> out) {
  // The first half must run first, since a suppressor may carry state between hops.
  suppressor.process_hop(in.first<kNsHop>(), out.first<kNsHop>());
  suppressor.process_hop(in.last<kNsHop>(), out.last<kNsHop>());
}

std::expected<void, AudioError> check_geometry(NsMode mode, const NsGeometry& g) {
  if (g.sample_rate != kNsRate || g.hop != kNsHop || g.channels != 1) {
    return std::unexpected(AudioError(AudioError::Ns{
        mode.text(), fmt::format("model wants {} Hz, hop {}, {} ch", g.sample_rate, g.hop, g.channels)}));
  }
  return {};
}

}  // namespace ns

}  // namespace dovrin::audio
