#pragma once
// How many video frames the relay sent each receiver, per sender and stream: a frame counts once, when
// the first datagram of a new frame number goes to that receiver. Resends never start a frame (a late
// resend of an older frame is no new one). A benchmark sets these beside what the receiver drew.
//
//   tally.sent(sharer, Stream::Screen, frame_number, resend, receiver);
//   tally.frames().at({sharer, Stream::Screen, receiver});
//   tally.numbers().at({sharer, Stream::Screen, receiver});   // the first and the last frame counted

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "proto/enums.h"

namespace dovrin::testserver {

class VideoFrameTally {
 public:
  using Key = std::tuple<std::uint32_t, proto::control::Stream, std::uint32_t>;  // sender, stream, receiver

  // One video datagram of frame `frame` went to `receiver`.
  void sent(std::uint32_t sender, proto::control::Stream stream, std::uint16_t frame, bool resend,
            std::uint32_t receiver);
  std::map<Key, std::uint64_t> frames() const;
  // The numbers of the first and the last frame counted, for each key with a frame.
  std::map<Key, std::pair<std::uint16_t, std::uint16_t>> numbers() const;

 private:
  struct Count {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint64_t frames = 0;
  };
  std::map<Key, Count> counts_;
};

}  // namespace dovrin::testserver
