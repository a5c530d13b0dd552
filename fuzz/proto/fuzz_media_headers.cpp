// Any bytes as a received media datagram: the readers answer with a header and views into the bytes,
// or an error, and never read past them. What they accept writes back to the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "proto/video.h"
#include "proto/voice.h"

#include "fuzz/proto/fuzz_check.h"

using namespace dovrin::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto datagram = voice::parse(bytes);
  if (!datagram) {
    require(!datagram.error().text().empty());
  } else {
    std::array<std::uint8_t, voice::max_datagram> out{};
    auto n = datagram->header.write(datagram->payload, out);
    require(n.has_value());
    if (datagram->header.kind == voice::PacketKind::KeepAlive) {
      require(*n == voice::header_len && std::equal(out.begin(), out.begin() + 12, bytes.begin()));
    } else {
      require(*n == size && std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n), bytes.begin()));
    }
    auto fragment = video::parse_fragment(*datagram);
    if (fragment) {
      std::array<std::uint8_t, voice::max_payload> payload{};
      auto m = fragment->header.write(fragment->data, payload);
      require(m.has_value() && *m == datagram->payload.size());
      require(
          std::equal(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(*m), datagram->payload.begin()));
    } else {
      require(!fragment.error().text().empty());
    }
  }

  // The same bytes as a frame body: its fragments put back together are the body.
  const auto parts = video::split_frame(bytes);
  require(parts.size() == video::fragment_count(size));
  std::size_t offset = 0;
  for (const auto& part : parts) {
    require(part.size() >= 1 && part.size() <= video::max_fragment_data && part.data() == data + offset);
    offset += part.size();
  }
  require(offset == size);
  if (auto split = video::split_param_sets(bytes)) {
    require(split->param_sets.size() + split->frame.size() + 2 == size);
  }
  return 0;
}
