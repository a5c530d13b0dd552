#pragma once
// The Opus codec as the voice path uses it: 48 kHz mono, 20 ms frames of 960 samples, owned handles.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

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

// Encodes one frame into `packet`: the packet's length, or libopus's error code.
std::expected<std::size_t, int> encode(Encoder& encoder, std::span<const float, kFrameSamples> frame,
                                       std::span<std::uint8_t> packet);

// Decodes one frame into `out`: the samples written, or libopus's error code. An empty `packet`
// conceals a lost frame; with `fec` the frame before `packet` is rebuilt from its redundancy.
std::expected<std::size_t, int> decode(Decoder& decoder, std::span<const std::uint8_t> packet, bool fec,
                                       std::span<float, kFrameSamples> out);

// libopus's text for one of its error codes.
std::string_view error_text(int code);

}  // namespace dovrin::audio::codec

namespace dovrin::audio {

// The codec's error as an audio error: AudioError::Opus with libopus's text for the code.
AudioError opus_error(int code);

}  // namespace dovrin::audio
