#include "client/audio/voice/codec.h"

#include <opus/opus.h>

namespace dovrin::audio::codec {

void EncoderDeleter::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
void DecoderDeleter::operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }

std::expected<Encoder, AudioError> new_encoder() {
  int err = OPUS_OK;
  Encoder enc(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &err));
  if (err != OPUS_OK || !enc) return std::unexpected(opus_error(err != OPUS_OK ? err : OPUS_ALLOC_FAIL));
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

}  // namespace dovrin::audio::codec
