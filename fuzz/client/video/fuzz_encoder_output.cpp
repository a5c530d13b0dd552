// Reads an encoder output record from the input and runs the output handling over it, checking that
// every frame handed on is well-formed: NAL units behind 4-byte lengths with nothing left over, a key
// frame exactly when an IDR slice is inside, a configuration record only on key frames and exactly as
// built from the parameter sets, and a refresh never on a key frame.
//
// Input: status byte (non-zero is a failure of that value), read status byte, flags byte (bit 0 has a
// format, bit 1 sps, bit 2 pps, bit 3 link, bit 4 refresh reference, bit 5 token), sps length byte,
// pps length byte, 8 bytes of presentation value, 4 bytes of timescale, then the access unit.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/video/encode/avcc.h"
#include "client/video/encode/output.h"

using namespace dovrin::video;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  encode::OutputRecord record;
  record.status = static_cast<std::int8_t>(data[0]);
  record.read_status = data[1] == 0xFF ? 3 : 0;
  const std::uint8_t flags = data[2];
  const std::size_t sps_len = data[3] % 16, pps_len = data[4] % 8;
  std::memcpy(&record.pts_value, data + 5, 8);
  std::memcpy(&record.pts_timescale, data + 13, 4);
  std::size_t at = 17;
  const auto take = [&](std::size_t n) {
    n = std::min(n, size - at);
    std::vector<std::uint8_t> out(data + at, data + at + n);
    at += n;
    return out;
  };
  record.has_format = flags & 1;
  if (flags & 2) record.sps = take(sps_len);
  if (flags & 4) record.pps = take(pps_len);
  if (flags & 16) record.frame_ref = encode::kRefreshFrameRef;
  if (flags & 32) record.ltr_token = 77;
  record.data = take(size - at);
  auto link = (flags & 8) ? std::make_shared<LtrLink>() : nullptr;
  int frames = 0;
  encode::Callback callback{[&](EncodedFrame f) {
                              ++frames;
                              check(encode::well_formed(f.data));
                              check(f.key == encode::has_idr(f.data));
                              check(!(f.key && f.ltr));
                              check(!f.parameter_sets || f.key);
                              if (f.parameter_sets) check(*f.parameter_sets == *h264::avcc(*record.sps, *record.pps));
                              check(!f.ltr_token || link);
                              if (f.ltr && frames == 2) throw 1;  // a sink that throws must be contained
                            },
                            link};
  encode::output(callback, record);
  encode::output(callback, record);
  return 0;
}
