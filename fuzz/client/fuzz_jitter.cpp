// Drives one jitter buffer with arbitrary pushes and pops and checks what must always hold: at most
// eight packets, a depth of 2 to 8 frames, played payloads of 1 to 1188 bytes that are exactly what
// was pushed under that sequence number.
//
// Input: a list of operations. Byte op: bit 0 set = push, else pop; bits 1..7 = milliseconds to advance
// the clock. A push then reads a 16-bit sequence offset (relative to a running base, so that nearby
// numbers are common) and a length byte (×5, so lengths reach past the limit).

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/jitter.h"

using namespace dovrin::jitter;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The payload pushed for a sequence number: its bytes are derived from the number and the length.
std::uint8_t byte_of(std::uint16_t seq, std::size_t len, std::size_t i) {
  return static_cast<std::uint8_t>(seq * 31u + len * 7u + i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  JitterBuffer jb;
  Instant now = Instant{} + std::chrono::hours(1);
  std::uint16_t base = 65500;  // close to the wrap
  std::vector<std::uint8_t> payload(255 * 5);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t op = data[i++];
    now += std::chrono::milliseconds(op >> 1);
    if (op & 1) {
      if (i + 3 > size) break;
      const auto offset = static_cast<std::int16_t>(data[i] | data[i + 1] << 8);
      const std::size_t len = static_cast<std::size_t>(data[i + 2]) * 5;
      i += 3;
      const auto seq = static_cast<std::uint16_t>(base + offset / 64);
      base = static_cast<std::uint16_t>(base + (offset > 0 ? 1 : 0));
      for (std::size_t k = 0; k < len; ++k) payload[k] = byte_of(seq, len, k);
      jb.push(seq, now, std::span<const std::uint8_t>(payload.data(), len));
    } else {
      const std::uint16_t due = jb.next_seq();
      const Pop p = jb.pop(now);
      if (p.kind == Pop::Kind::Packet) {
        check(!p.payload.empty() && p.payload.size() <= kMaxPayload);
        // The packet played is the one due, or the one after it when shrinking dropped the one due;
        // its bytes are exactly those pushed under that number.
        auto pushed_as = [&](std::uint16_t seq) {
          for (std::size_t k = 0; k < p.payload.size(); ++k) {
            if (p.payload[k] != byte_of(seq, p.payload.size(), k)) return false;
          }
          return true;
        };
        check(pushed_as(due) || pushed_as(static_cast<std::uint16_t>(due + 1)));
      }
    }
    check(jb.buffered() <= kSlots);
    check(jb.target() >= 2 && jb.target() <= 8);
    check(jb.statistical_target() >= 2 && jb.statistical_target() <= 8);
    check(jb.wanted_depth() >= 2 && jb.wanted_depth() <= 8);
    if (const auto next = jb.peek_next()) check(!next->empty() && next->size() <= kMaxPayload);
  }
  return 0;
}
