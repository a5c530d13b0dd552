#pragma once
// The receive side of one remote talker: its jitter buffer and its Opus decoder. Every 20 ms the session
// loop asks for the next 960 samples; a lost packet is rebuilt from the forward error correction of the
// next packet when that one is already buffered, and concealed by the decoder otherwise.

#include <cstdint>
#include <expected>
#include <span>

#include "client/audio/voice/codec.h"
#include "client/audio/errors.h"
#include "client/drop_log.h"
#include "client/jitter.h"
#include "runtime/clock.h"

namespace dovrin::audio {

class Speaker {
 public:
  // A fresh jitter buffer, a new decoder and zero counters, or the codec's error. Failure reports use
  // `clock` (which must outlive the speaker) for their one-a-second limit.
  static std::expected<Speaker, AudioError> create(const rt::Clock& clock = rt::system_clock());

  // Hands one received voice payload to the jitter buffer.
  void push(std::uint16_t seq, rt::Instant arrival, std::span<const std::uint8_t> payload) {
    jitter_.push(seq, arrival, payload);
  }

  // Fills `out` with the next 20 ms and answers true, or answers false and leaves `out` untouched when
  // the jitter buffer has nothing to play (idle or still buffering). A damaged packet never stops
  // playback: it is concealed, and when even that fails the frame is silence.
  bool next_frame(rt::Instant now, std::span<float, codec::kFrameSamples> out);

  // Lost packets rebuilt from the next packet's forward error correction.
  std::uint64_t fec_frames() const { return fec_frames_; }
  // Lost packets concealed because no next packet was buffered or its correction data failed.
  std::uint64_t concealed_frames() const { return concealed_frames_; }

  const jitter::JitterBuffer& jitter() const { return jitter_; }

 private:
  Speaker(codec::Decoder decoder, const rt::Clock& clock);

  jitter::JitterBuffer jitter_;
  DropLog fail_log_;
  codec::Decoder decoder_;
  std::uint64_t fec_frames_ = 0;
  std::uint64_t concealed_frames_ = 0;
};

}  // namespace dovrin::audio
