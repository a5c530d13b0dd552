#pragma once
// A stand-in for the camera encoder in tests and benchmarks that run whole sessions: seeded access
// units of one HD camera frame each (a single IDR or plain slice), key frames on request, refresh
// frames and tokens as the long-term-reference link decides, as the real encoder would.

#include <cstdint>
#include <span>
#include <vector>

#include "client/session/voice_session.h"
#include "client/video/encode/avcc.h"

namespace dovrin::testing {

inline std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const auto b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}

class SyntheticCamera {
 public:
  static constexpr std::size_t kHdFrameBytes = 1'500'000 / 8 / 30;

  // The next frame (30 fps timestamps). A key frame when one was asked for (or first), a refresh when
  // the link grants one.
  video::OutFrame next(video::LtrLink& link) {
    const auto taken = link.take();
    const bool key = want_key_;
    want_key_ = false;
    const std::uint32_t ts = index_ * 3000;
    if (key) link.encoder_key_frame(ts);
    video::OutFrame f;
    f.ltr_token = index_ + 1;
    f.key = key;
    f.ltr = !key && taken.refresh;
    f.ts = ts;
    f.data = access_unit(index_, key);
    if (key) {
      const std::uint8_t sps[] = {0x67, 0x64, 0x00, 0x1F, 0xAC}, pps[] = {0x68, 0xEE, 0x3C};
      f.parameter_sets = video::h264::avcc(sps, pps);
    }
    ++index_;
    return f;
  }
  // The receivers asked for a key frame.
  void request_key() { want_key_ = true; }

 private:
  static std::vector<std::uint8_t> access_unit(std::uint32_t index, bool key) {
    std::vector<std::uint8_t> au(kHdFrameBytes);
    const auto nal = static_cast<std::uint32_t>(au.size() - 4);
    au[0] = static_cast<std::uint8_t>(nal >> 24);
    au[1] = static_cast<std::uint8_t>(nal >> 16);
    au[2] = static_cast<std::uint8_t>(nal >> 8);
    au[3] = static_cast<std::uint8_t>(nal);
    au[4] = key ? 0x65 : 0x41;
    std::uint32_t x = index * 2654435761u + 1;
    for (std::size_t i = 5; i < au.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      au[i] = static_cast<std::uint8_t>(x >> 24);
    }
    return au;
  }

  std::uint32_t index_ = 0;
  bool want_key_ = true;
};

}  // namespace dovrin::testing
