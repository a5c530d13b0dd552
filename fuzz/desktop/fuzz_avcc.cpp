// The avcC reader on any bytes: accepted records have 4-byte NAL lengths, a sequence and a picture
// parameter set, and both sets lie inside the record where its lengths say.

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/native_video/records/avcc.h"
#include "fuzz/proto/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> record(data, size);
  auto sets = dovrin::desktop::native_video::read_avcc(record);
  if (!sets) return 0;
  require(size >= 11 && (data[4] & 3) == 3 && (data[5] & 31) != 0);
  const std::size_t sps_len = static_cast<std::size_t>(data[6]) << 8 | data[7];
  require(sets->sps.data() == data + 8 && sets->sps.size() == sps_len);
  require(data[8 + sps_len] != 0);
  require(sets->pps.data() == data + 11 + sps_len && sets->pps.data() + sets->pps.size() <= data + size);
  return 0;
}
