// Feeds one reassembler with datagrams read from the input and polls it at moving instants, checking
// what must always hold: stored bytes within 6 MiB and at most 120 frames, frames of one poll in
// increasing order, repair lists of at most 64 ascending fragment indices, and counters that agree.
//
// Input: a list of operations. Byte op: bits 0..1 = 0 datagram, 1 near-valid fragment, 2 and 3 poll;
// bits 2..7 = milliseconds × 8 to advance the clock first.
//   datagram: a kind byte (0..3), a length byte, then that many payload bytes.
//   fragment: frame offset (signed byte), fragment index byte, fragment count byte, flags byte, a length
//             byte; full pieces are 1,180 bytes, the last piece length × 4 + 1.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "client/video/reassemble/reassembler.h"
#include "client/video/reassemble/video_packet.h"

using namespace dovrin;
using namespace dovrin::video;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::Instant now = rt::Instant{} + std::chrono::hours(1);
  Reassembler r(now);
  std::uint16_t base = 65'520;  // close to the wrap
  std::vector<std::uint8_t> piece(1180, 0x5A);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t op = data[i++];
    now += std::chrono::milliseconds((op >> 2) * 8);
    switch (op & 3) {
      case 0: {
        if (i + 2 > size) return 0;
        const auto kind = static_cast<proto::voice::PacketKind>(data[i] & 3);
        const std::size_t len = std::min<std::size_t>(data[i + 1], size - i - 2);
        const std::span<const std::uint8_t> payload(data + i + 2, len);
        i += 2 + len;
        const auto packet =
            VideoPacket::from_datagram(proto::voice::Header{.id = 1, .ts = 0, .seq = 0, .kind = kind}, payload);
        if (packet && *packet) {
          check(!(*packet)->data.empty());
          check((*packet)->frag < (*packet)->frags);
          r.push(**packet, now);
        }
        break;
      }
      case 1: {
        if (i + 5 > size) return 0;
        const auto frame = static_cast<std::uint16_t>(base + static_cast<std::int8_t>(data[i]));
        if (static_cast<std::int8_t>(data[i]) > 0) ++base;
        const std::uint16_t frags = static_cast<std::uint16_t>(data[i + 2] % 8 + 1);
        const std::uint16_t frag = static_cast<std::uint16_t>(data[i + 1] % frags);
        const std::uint8_t flags = data[i + 3] & 15;
        const std::size_t len = frag + 1 == frags ? data[i + 4] % 200 * 4 + 1 : 1180;
        i += 5;
        r.push(frame, frag, frags, flags, frame * 3000u, std::span(piece).first(std::min<std::size_t>(len, 1180)), now);
        break;
      }
      default: {
        const auto polled = r.poll(now, std::chrono::milliseconds(150));
        // Within one poll, frames leave in increasing order.
        std::optional<std::uint16_t> last_delivered;
        for (const auto& f : polled.frames) {
          if (last_delivered)
            check(static_cast<std::int16_t>(static_cast<std::uint16_t>(f.frame - *last_delivered)) > 0);
          last_delivered = f.frame;
        }
        for (const auto& n : polled.nacks) {
          check(!n.frags.empty() && n.frags.size() <= 64);
          for (std::size_t k = 1; k < n.frags.size(); ++k) check(n.frags[k - 1] < n.frags[k]);
        }
        check(!(polled.keyframe && polled.ltr_refresh));
        break;
      }
    }
    check(r.bytes() <= reassemble::kMaxBytes);
    check(r.frames_stored() <= reassemble::kMaxFrames);
    const auto& s = r.stats();
    check(s.ltr_requests <= s.requests);
    check(s.duplicates + s.rejected + s.late <= s.packets);
  }
  return 0;
}
