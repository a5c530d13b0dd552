/*
 * Takes one encoder output record at a time and either hands its access unit to the owner's sink
 * or drops it. `output` checks status and data first, then the layout with `well_formed`, and only
 * then reads NAL types and fills in the frame. Failures meet in `note_bad_output`, whose atomic
 * counter is the only state kept between calls.
 */
#include "client/video/encode/output.h"

#include <atomic>

#include "client/video/encode/avcc.h"
#include "runtime/log.h"

namespace dovrin::video::encode {

namespace {

constexpr std::string_view kTarget = "client::video::encode";
std::atomic<std::uint64_t> bad_outputs{0};

std::size_t nal_length(std::span<const std::uint8_t> data, std::size_t at) {
  return std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 | std::size_t{data[at + 2]} << 8 | data[at + 3];
}

}  // namespace

std::uint64_t note_bad_output(std::string_view message, std::int32_t status) {
  // `fetch_add` returns the value before the addition, so adding 1 gives this call's own count,
  // distinct even when threads report at once.
  const std::uint64_t count = bad_outputs.fetch_add(1) + 1;
  if (count == 1 || count % 100 == 0) log::warn(kTarget, message, {{"status", status}, {"count", count}});
  return count;
}

std::uint64_t bad_output_count() { return bad_outputs.load(); }

bool well_formed(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return false;
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 4) return false;
    const std::size_t len = nal_length(data, at);
    // The check above leaves at least 4 bytes, so this subtraction cannot wrap, and comparing this
    // way avoids overflow in a sum.
    if (len == 0 || len > data.size() - at - 4) return false;
    at += 4 + len;
  }
  return true;
}

bool has_idr(std::span<const std::uint8_t> data) {
  std::size_t at = 0;
  while (data.size() - at >= 4) {
    const std::size_t len = nal_length(data, at);
    at += 4;
    if (len == 0) continue;
    if (len > data.size() - at) return false;
    if ((data[at] & 0x1F) == 5) return true;
    at += len;
  }
  return false;
}

std::uint32_t ts_90k(std::int64_t value, std::int32_t timescale) {
  if (timescale <= 0) return 0;
  // 128 bits hold the product for any 64-bit value. For example, 1/30 s gives 1 * 90000 / 30 =
  // 3000, and a negative time wraps modulo 2^32.
  const __int128 ticks = static_cast<__int128>(value) * 90'000 / timescale;
  return static_cast<std::uint32_t>(static_cast<unsigned __int128>(ticks));
}

void output(const Callback& callback, const OutputRecord& record) {
  if (record.status != 0) {
    note_bad_output("frame not encoded", record.status);
    return;
  }
  if (!record.data) return;
  if (record.read_status != 0) {
    note_bad_output("encoder output unreadable", record.read_status);
    return;
  }
  if (record.data->empty()) return;
  if (!well_formed(*record.data)) {
    note_bad_output("encoder output unreadable", 0);
    return;
  }
  EncodedFrame frame;
  frame.key = has_idr(*record.data);
  if (frame.key) {
    if (!record.has_format || !record.sps || !record.pps) return;
    frame.parameter_sets = h264::avcc(*record.sps, *record.pps);
  }
  frame.ts = ts_90k(record.pts_value, record.pts_timescale);
  if (callback.link) {
    if (frame.key) callback.link->encoder_key_frame(frame.ts);
    frame.ltr_token = record.ltr_token;
  }
  // A refresh that came out as a key frame is reported as a key frame only.
  frame.ltr = record.frame_ref == kRefreshFrameRef && !frame.key;
  frame.data = *record.data;
  try {
    if (callback.sink) callback.sink(std::move(frame));
  } catch (...) {
    note_bad_output("encoder sink panicked", 0);
  }
}

}  // namespace dovrin::video::encode
