/*
 * Turns each pop of the jitter buffer into one full frame of sound, or none when there is nothing
 * to play. A failed decode falls back to concealment, and failed concealment to silence. All paths
 * share one decoder, whose state runs on from frame to frame, so frames must be asked for in
 * playback order.
 */
#include "client/audio/voice/speaker.h"

#include <algorithm>

#include "runtime/try.h"

namespace dovrin::audio {

std::expected<Speaker, AudioError> Speaker::create(const rt::Clock& clock) {
  return Speaker(TRY(codec::new_decoder()), clock);
}

Speaker::Speaker(codec::Decoder decoder, const rt::Clock& clock) : fail_log_(clock), decoder_(std::move(decoder)) {}

bool Speaker::next_frame(rt::Instant now, std::span<float, codec::kFrameSamples> out) {
  const jitter::Pop pop = jitter_.pop(now);
  const auto conceal = [&] { return codec::decode(decoder_, {}, false, out); };
  std::expected<std::size_t, int> result = 0;
  switch (pop.kind) {
    case jitter::Pop::Kind::Nothing: return false;
    case jitter::Pop::Kind::Packet:
      result = codec::decode(decoder_, pop.payload, false, out);
      if (!result) {
        fail_log_.note("undecodable opus packet", codec::error_text(result.error()));
        result = conceal();
      }
      break;
    case jitter::Pop::Kind::Lost:
      if (const auto next = jitter_.peek_next()) {
        result = codec::decode(decoder_, *next, true, out);
        if (result) {
          fec_frames_ += 1;
        } else {
          fail_log_.note("opus fec decode failed", codec::error_text(result.error()));
          concealed_frames_ += 1;
          result = conceal();
        }
      } else {
        concealed_frames_ += 1;
        result = conceal();
      }
      break;
    // Fill frames are concealed too but raise neither counter, since both count lost packets only.
    case jitter::Pop::Kind::Fill: result = conceal(); break;
  }
  if (!result) {
    fail_log_.note("opus decode failed", codec::error_text(result.error()));
    std::ranges::fill(out, 0.0f);
  } else if (*result < out.size()) {
    // A short decode leaves old samples in the tail, so they are zeroed: after 720 samples, the
    // last 240.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(*result), out.end(), 0.0f);
  }
  return true;
}

}  // namespace dovrin::audio
