#include "client/audio/voice/speaker.h"

#include <algorithm>

#include <opus/opus.h>

namespace dovrin::audio {

std::expected<Speaker, AudioError> Speaker::create(const rt::Clock& clock) {
  auto decoder = codec::new_decoder();
  if (!decoder) return std::unexpected(decoder.error());
  return Speaker(std::move(*decoder), clock);
}

Speaker::Speaker(codec::Decoder decoder, const rt::Clock& clock) : fail_log_(clock), decoder_(std::move(decoder)) {}

int Speaker::decode(std::span<const std::uint8_t> packet, bool fec, std::span<float, codec::kFrameSamples> out) {
  const auto frame = static_cast<int>(codec::kFrameSamples);
  if (packet.empty()) return opus_decode_float(decoder_.get(), nullptr, 0, out.data(), frame, 0);
  return opus_decode_float(decoder_.get(), packet.data(), static_cast<opus_int32>(packet.size()), out.data(), frame,
                           fec ? 1 : 0);
}

bool Speaker::next_frame(rt::Instant now, std::span<float, codec::kFrameSamples> out) {
  const jitter::Pop pop = jitter_.pop(now);
  int result = 0;
  switch (pop.kind) {
    case jitter::Pop::Kind::Nothing:
      return false;
    case jitter::Pop::Kind::Packet:
      result = decode(pop.payload, false, out);
      if (result < 0) {
        fail_log_.note("undecodable opus packet", opus_strerror(result));
        result = decode({}, false, out);
      }
      break;
    case jitter::Pop::Kind::Lost:
      if (const auto next = jitter_.peek_next()) {
        result = decode(*next, true, out);
        if (result >= 0) {
          fec_frames_ += 1;
        } else {
          fail_log_.note("opus fec decode failed", opus_strerror(result));
          concealed_frames_ += 1;
          result = decode({}, false, out);
        }
      } else {
        concealed_frames_ += 1;
        result = decode({}, false, out);
      }
      break;
    case jitter::Pop::Kind::Fill:
      result = decode({}, false, out);
      break;
  }
  if (result < 0) {
    fail_log_.note("opus decode failed", opus_strerror(result));
    std::ranges::fill(out, 0.0f);
  } else if (static_cast<std::size_t>(result) < out.size()) {
    std::fill(out.begin() + result, out.end(), 0.0f);
  }
  return true;
}

}  // namespace dovrin::audio
