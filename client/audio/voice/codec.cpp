/*
 * Wraps libopus for mono voice, creating encoders and decoders under owning handles and coding one
 * frame of float samples per call. Creation failures become AudioError, while encode and decode
 * return the raw negative Opus code, which error_text can put into words.
 */
#include "client/audio/voice/codec.h"

#include <opus/opus.h>

namespace dovrin::audio::codec {

void EncoderDeleter::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
void DecoderDeleter::operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }

std::expected<Encoder, AudioError> new_encoder() {
  int err = OPUS_OK;
  Encoder enc(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &err));
  // A null handle with an OK code is reported as an allocation failure, so the error does not
  // carry the success text.
  if (err != OPUS_OK || !enc) return std::unexpected(opus_error(err != OPUS_OK ? err : OPUS_ALLOC_FAIL));
  // All four settings are tried before the check below, which reports the first failure in this
  // order; returning there also destroys the encoder.
  const int settings[] = {
      opus_encoder_ctl(enc.get(), OPUS_SET_BITRATE(kBitrate)),
      opus_encoder_ctl(enc.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)),
      opus_encoder_ctl(enc.get(), OPUS_SET_INBAND_FEC(1)),
      opus_encoder_ctl(enc.get(), OPUS_SET_PACKET_LOSS_PERC(kExpectedLossPercent)),
  };
  for (int rc : settings) {
    if (rc != OPUS_OK) return std::unexpected(opus_error(rc));
  }
  return enc;
}

std::expected<Decoder, AudioError> new_decoder() {
  int err = OPUS_OK;
  Decoder dec(opus_decoder_create(kSampleRate, 1, &err));
  if (err != OPUS_OK || !dec) return std::unexpected(opus_error(err != OPUS_OK ? err : OPUS_ALLOC_FAIL));
  return dec;
}

std::expected<std::size_t, int> encode(Encoder& encoder, std::span<const float, kFrameSamples> frame,
                                       std::span<std::uint8_t> packet) {
  const opus_int32 len = opus_encode_float(encoder.get(), frame.data(), static_cast<int>(frame.size()), packet.data(),
                                           static_cast<opus_int32>(packet.size()));
  // Opus returns a byte count or a negative error code, so the sign must be tested before the cast
  // to an unsigned size.
  if (len < 0) return std::unexpected(static_cast<int>(len));
  return static_cast<std::size_t>(len);
}

std::expected<std::size_t, int> decode(Decoder& decoder, std::span<const std::uint8_t> packet, bool fec,
                                       std::span<float, kFrameSamples> out) {
  const auto frame = static_cast<int>(out.size());
  // An empty packet stands for a lost one: null data makes Opus conceal a full frame, and fec is
  // ignored. With fec set, Opus instead rebuilds the frame before this packet from the redundancy
  // inside it.
  const int got = packet.empty()
                      ? opus_decode_float(decoder.get(), nullptr, 0, out.data(), frame, 0)
                      : opus_decode_float(decoder.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                                          out.data(), frame, fec ? 1 : 0);
  if (got < 0) return std::unexpected(got);
  return static_cast<std::size_t>(got);
}

std::string_view error_text(int code) { return opus_strerror(code); }

}  // namespace dovrin::audio::codec

namespace dovrin::audio {

AudioError opus_error(int code) { return AudioError::Opus{std::string(codec::error_text(code))}; }

}  // namespace dovrin::audio
