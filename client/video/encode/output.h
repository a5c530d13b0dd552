#pragma once
// What the encoder's callback thread does with each output frame, over a neutral record that the
// encoder layer fills from its library's own output (so that the rules here need no encoder to test).
//
// Unusable output is dropped and counted in one process-wide counter shared by every encoder; it is
// logged on the first occurrence and every 100th. Nothing the owner's callback throws gets back into
// the encoder library.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "client/video/encode/encoded_frame.h"
#include "client/video/ltr/ltr_link.h"

namespace dovrin::video::encode {

// The frame reference the encoder is given for a frame encoded on a forced long-term-reference refresh.
inline constexpr std::uintptr_t kRefreshFrameRef = 1;

// One output of the encoder, as its layer reports it.
struct OutputRecord {
  std::int32_t status = 0;                        // not 0: the encoder failed this frame
  std::optional<std::vector<std::uint8_t>> data;  // the access unit's bytes; none when there is no buffer
  std::int32_t read_status = 0;                   // not 0: copying the bytes out failed
  bool has_format = false;                        // the stream's parameter sets are known
  std::optional<std::vector<std::uint8_t>> sps;   // parameter set 0
  std::optional<std::vector<std::uint8_t>> pps;   // parameter set 1
  std::int64_t pts_value = 0;                     // presentation time: value / timescale seconds
  std::int32_t pts_timescale = 0;
  std::optional<std::int64_t> ltr_token;  // the token attached to the frame, when any
  std::uintptr_t frame_ref = 0;           // what the frame was submitted with
};

// The owner's frame callback and the encoder's long-term-reference link (none for the screen).
struct Callback {
  std::function<void(EncodedFrame)> sink;
  std::shared_ptr<LtrLink> link;
};

// Turns one output into an `EncodedFrame` for the callback, or drops it: a failed frame as "frame not
// encoded", an unreadable or malformed access unit as "encoder output unreadable" (status 0 for a
// layout fault), a callback that throws as "encoder sink panicked"; an empty output, and a key frame
// whose parameter sets are unknown, silently. A key frame whose parameter sets make no configuration
// record goes on without one.
void output(const Callback& callback, const OutputRecord& record);

// True when `data` is NAL units each behind a non-zero 4-byte big-endian length that fits, with
// nothing left over (at least 4 bytes).
bool well_formed(std::span<const std::uint8_t> data);

// True when one of the NAL units is an IDR slice (type 5).
bool has_idr(std::span<const std::uint8_t> data);

// The presentation time in 90 kHz ticks, cut to 32 bits; 0 for a timescale that is not positive.
std::uint32_t ts_90k(std::int64_t value, std::int32_t timescale);

// Counts one unusable output and logs it (WARN, the message, fields `status` and `count`) when it is
// the first or a multiple of 100. Answers the new count.
std::uint64_t note_bad_output(std::string_view message, std::int32_t status);

// Unusable outputs so far in this process.
std::uint64_t bad_output_count();

}  // namespace dovrin::video::encode
