#pragma once
// Loss aimed at video: drops first sends of video fragments on a pattern, so that a test sees the
// receiver ask for exactly the fragments the relay dropped and get them back from the resends. A
// resend (flag 4) is never dropped, except by `frame:N`, which drops every datagram of each stream's
// frame N so that the receiver has to give that frame up.
//
//   every:N   every Nth first send of each sender's stream
//   rate:P    each first send with probability P (seeded)
//   frame:N   every datagram of frame number N of each stream, resends included

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>

#include "proto/enums.h"

namespace dovrin::testserver {

struct VideoLoss {
  enum class Mode : std::uint8_t { None, Every, Rate, Frame };
  Mode mode = Mode::None;
  std::uint64_t n = 0;  // Every: the period; Frame: the frame number
  double rate = 0.0;    // Rate
  std::uint64_t seed = 1;

  // "every:N" (N at least 1), "rate:P" (0 to 1) or "frame:N" (0 to 65535); nothing otherwise.
  static std::optional<VideoLoss> parse(std::string_view text);
};

// What the relay did with the video of one sender's stream.
struct VideoRelayStats {
  std::uint64_t relayed = 0;  // datagrams passed on, resends included
  std::uint64_t resent = 0;   // of which resends
  std::uint64_t dropped = 0;  // dropped by the video loss
  bool operator==(const VideoRelayStats&) const = default;
};

class VideoLossPlan {
 public:
  explicit VideoLossPlan(const VideoLoss& loss = {}) { reset(loss); }
  void reset(const VideoLoss& loss);

  // Decides for one video datagram of `user`'s `stream` and counts it: true to drop it.
  bool drop(std::uint32_t user, proto::control::Stream stream, std::uint16_t frame, bool resend);

  const std::map<std::pair<std::uint32_t, proto::control::Stream>, VideoRelayStats>& stats() const { return stats_; }

 private:
  VideoLoss loss_;
  std::mt19937_64 rng_;
  std::map<std::pair<std::uint32_t, proto::control::Stream>, std::uint64_t> first_sends_;
  std::map<std::pair<std::uint32_t, proto::control::Stream>, VideoRelayStats> stats_;
};

}  // namespace dovrin::testserver
