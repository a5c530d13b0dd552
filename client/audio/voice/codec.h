#pragma once
// The Opus codec as the voice path uses it: 48 kHz mono, 20 ms frames of 960 samples, owned handles.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "client/audio/errors.h"

struct OpusEncoder;
struct OpusDecoder;

namespace dovrin::audio::codec {

inline constexpr std::uint32_t kSampleRate = 48000;
inline constexpr std::size_t kFrameSamples = 960;  // 20 ms
inline constexpr std::size_t kMaxPacket = 400;     // bytes of one encoded voice frame
inline constexpr std::int32_t kBitrate = 48000;
inline constexpr std::int32_t kExpectedLossPercent = 5;

struct EncoderDeleter {
  void operator()(OpusEncoder* encoder) const;
};
struct DecoderDeleter {
  void operator()(OpusDecoder* decoder) const;
};
using Encoder = std::unique_ptr<OpusEncoder, EncoderDeleter>;
using Decoder = std::unique_ptr<OpusDecoder, DecoderDeleter>;

// The voice encoder: 48000 Hz, 1 channel, VoIP application, 48 kbit/s, voice signal, in-band forward
// error correction on, 5 % expected packet loss. Any failure is AudioError::Opus.
std::expected<Encoder, AudioError> new_encoder();

// A decoder for 48000 Hz, 1 channel. Failure is AudioError::Opus.
std::expected<Decoder, AudioError> new_decoder();

}  // namespace dovrin::audio::codec
