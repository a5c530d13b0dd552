/*
 * Turns the error held in the variant into its display text. message() hands the variant to
 * std::visit with a visitor that has one overload per kind, and each overload formats its own
 * payload; the kinds that concern a device name their side through side_text().
 */
#include "client/audio/errors.h"

#include "proto/debug_text.h"

namespace dovrin::audio {

std::string_view side_text(Side side) { return side == Side::Input ? "input" : "output"; }

std::string AudioError::message() const {
  struct Visitor {
    std::string operator()(const NoDefault& k) const { return fmt::format("no default {} device", side_text(k.side)); }
    std::string operator()(const NoF32& k) const {
      return fmt::format("{} device has no f32 config at its native rate or 48 kHz; choose another default device",
                         side_text(k.side));
    }
    std::string operator()(const Device& k) const { return fmt::format("{} device: {}", side_text(k.side), k.detail); }
    std::string operator()(const Resampler& k) const {
      return fmt::format("resampler {} Hz \u2192 {} Hz: {}", k.from_hz, k.to_hz, k.detail);
    }
    std::string operator()(const Spawn& k) const { return fmt::format("spawn thread: {}", k.detail); }
    std::string operator()(const Opus& k) const { return fmt::format("opus: {}", k.detail); }
    std::string operator()(const NsMode& k) const {
      return fmt::format("noise suppression mode {}: expected off, light, strong or strong:<6-100 dB>",
                         proto::debug_text(k.text));
    }
    std::string operator()(const Ns& k) const { return fmt::format("noise suppression {}: {}", k.mode, k.message); }
    std::string operator()(const Vpio& k) const {
      return fmt::format("voice processing unit: {} failed ({})", k.step, k.cause);
    }
  };
  // The overloads must cover each alternative of Kind: std::visit does not compile when one has no
  // matching overload, so a kind added to the variant needs its own text here.
  return std::visit(Visitor{}, kind_);
}

}  // namespace dovrin::audio
