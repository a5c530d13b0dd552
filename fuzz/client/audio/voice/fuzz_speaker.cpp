// Feeds arbitrary payloads to a remote speaker, so that the Opus decoder sees damaged packets in
// normal, forward-error-correction and concealment decoding. Every frame it answers must be 960
// finite samples.
//
// Input: a list of packets, each a length byte followed by that many bytes; every packet is pushed
// with the next sequence number (every seventh is skipped, so that losses and correction decoding
// happen) and one frame is taken after each push.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "client/audio/voice/speaker.h"

using namespace dovrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const rt::ManualClock clock;
  auto speaker = audio::Speaker::create(clock);
  if (!speaker) std::abort();
  rt::Instant now = clock.now();
  std::array<float, audio::codec::kFrameSamples> out{};
  std::uint16_t seq = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t len = data[i++];
    if (i + len > size) break;
    if (seq % 7 != 6) speaker->push(seq, now, std::span<const std::uint8_t>(data + i, len));
    i += len;
    ++seq;
    if (speaker->next_frame(now, out)) {
      for (float v : out) {
        if (!std::isfinite(v)) std::abort();
      }
    }
    now += std::chrono::milliseconds(20);
  }
  return 0;
}
