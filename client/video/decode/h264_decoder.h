#pragma once
// An H.264 decoder over libavcodec for the probes, tests and benchmarks that check what an encoder
// sent: access units go in as the encoder hands them out (NAL units behind 4-byte lengths), configured
// by the decoder configuration record of a key frame. A frame the decoder finds damaged gives nothing.
//
//   auto decoder = H264Decoder::open(*frame.parameter_sets);
//   if (auto picture = decoder->decode(frame.data)) ... picture->width ...

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "client/video/picture/picture.h"

namespace dovrin::video {

class H264Decoder {
 public:
  // None when libavcodec has no H.264 decoder or refuses the record.
  static std::optional<H264Decoder> open(std::span<const std::uint8_t> config, int threads = 1);

  H264Decoder(H264Decoder&&) noexcept;
  H264Decoder& operator=(H264Decoder&&) noexcept;
  ~H264Decoder();

  // The picture of one access unit, an I420 view valid until the next call; none when no clean
  // picture came out.
  std::optional<Picture> decode(std::span<const std::uint8_t> access_unit);

 private:
  struct State;
  explicit H264Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Mean absolute difference between the luma planes of two pictures of the same size (I420 or NV12);
// none when the sizes differ.
std::optional<double> luma_difference(const Picture& a, const Picture& b);

}  // namespace dovrin::video
