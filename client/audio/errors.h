#pragma once
// The audio layer's error: one of nine kinds, each with a fixed English message built from its payload.
// The error owns its strings and is moved across threads inside results.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace dovrin::audio {

// Which side of the audio path a device error is about.
enum class Side : std::uint8_t { Input, Output };

// "input" or "output".
std::string_view side_text(Side side);

class AudioError {
 public:
  // "no default {side} device"
  struct NoDefault {
    Side side;
    bool operator==(const NoDefault&) const = default;
  };
  // "{side} device has no f32 config at its native rate or 48 kHz; choose another default device"
  struct NoF32 {
    Side side;
    bool operator==(const NoF32&) const = default;
  };
  // "{side} device: {detail}" (detail: the device layer's error text)
  struct Device {
    Side side;
    std::string detail;
    bool operator==(const Device&) const = default;
  };
  // "resampler {from_hz} Hz → {to_hz} Hz: {detail}"
  struct Resampler {
    std::uint32_t from_hz;
    std::uint32_t to_hz;
    std::string detail;
    bool operator==(const Resampler&) const = default;
  };
  // "spawn thread: {detail}" (detail: the operating system's error text)
  struct Spawn {
    std::string detail;
    bool operator==(const Spawn&) const = default;
  };
  // "opus: {detail}" (detail: the codec's error text)
  struct Opus {
    std::string detail;
    bool operator==(const Opus&) const = default;
  };
  // "noise suppression mode {text:?}: expected off, light, strong or strong:<6-100 dB>"
  struct NsMode {
    std::string text;
    bool operator==(const NsMode&) const = default;
  };
  // "noise suppression {mode}: {message}"
  struct Ns {
    std::string mode;
    std::string message;
    bool operator==(const Ns&) const = default;
  };
  // "voice processing unit: {step} failed ({cause})" (cause: the platform's error text)
  struct Vpio {
    std::string step;
    std::string cause;
    bool operator==(const Vpio&) const = default;
  };

  using Kind = std::variant<NoDefault, NoF32, Device, Resampler, Spawn, Opus, NsMode, Ns, Vpio>;

  template <typename K>
  requires std::is_constructible_v<Kind, K&&> AudioError(K&& kind)
      : kind_(std::forward<K>(kind)) {}  // NOLINT: implicit from each kind

  // The kind and its payload.
  const Kind& kind() const { return kind_; }
  // The payload when the error is of kind K, else null.
  template <typename K>
  const K* as() const {
    return std::get_if<K>(&kind_);
  }
  // The position of the kind in the table (0 NoDefault .. 8 Vpio).
  std::size_t index() const { return kind_.index(); }

  // The display text.
  std::string message() const;

  bool operator==(const AudioError&) const = default;

 private:
  Kind kind_;
};

inline std::ostream& operator<<(std::ostream& out, const AudioError& e) { return out << e.message(); }

}  // namespace dovrin::audio

template <>
struct fmt::formatter<dovrin::audio::AudioError> : fmt::formatter<std::string_view> {
  auto format(const dovrin::audio::AudioError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
