#pragma once
// The H.264 backend over OpenH264: real-time usage, bit-rate rate control (with frame skipping when
// low latency is asked for), Constrained Baseline, one spatial layer. Pictures in another layout are
// converted to I420 with libyuv, in row bands on as many "video-convert" helpers as there are slice
// threads (convert/band_converter.h); each frame is encoded inside `encode` and its output reported there:
// the access unit as 4-byte-length NAL units without the parameter sets, which travel as sets 0 and 1.
//
//   auto enc = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), w, h, fps, rate, link, sink);

#include "client/video/encode/encoder_backend.h"

namespace dovrin::video::encode {

enum class Usage : std::uint8_t {
  Camera,   // natural pictures; long-term references work here
  Screen,   // desktop content: text and flat areas, with the library's screen-content tools
  Desktop,  // desktop content in camera usage, without the background detection made for cameras
};

// A factory for OpenH264 backends; creation failures answer OpenH264's status. `threads` 0 picks by
// size and by the cores this process may run on: `slice_threads` (each thread encodes a slice).
BackendFactory openh264_backend(Usage usage, int threads = 0);

// The threads (and slices) for a `width` x `height` picture on `cores` cores: one below 720p, else one
// fewer than the cores, at least 1 and at most 4. The calling thread hands the slices out while it is
// still running, so as many slice threads as cores leave the last one queued behind another slice:
// at 1080p four threads on four cores took longer than three in 9 of 10 runs, and two on two cores
// longer than one.
int slice_threads(int width, int height, int cores);

// Annex B (start codes of 3 or 4 bytes) to NAL units each behind a 4-byte big-endian length; sequence
// and picture parameter sets are taken out into `sps` and `pps` (the last of each wins).
void annex_b_to_lengths(std::span<const std::uint8_t> annex_b, std::vector<std::uint8_t>& out,
                        std::optional<std::vector<std::uint8_t>>& sps, std::optional<std::vector<std::uint8_t>>& pps);

}  // namespace dovrin::video::encode
