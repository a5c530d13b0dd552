#pragma once
// One H.264 decoding session of a native tile: libavcodec configured from the stream's avcC record,
// fed access units (NAL units behind 4-byte lengths) through a small bounded queue by its own worker
// thread, so the video thread that submits never decodes. The worker converts each picture to the
// tile's pixel size (libyuv; from 720p up in row bands with up to three "native-convert" helpers where
// the process may run on three cores or more; libswscale for other layouts) into one of the slot's
// spare surfaces (a surface of its own when there is none), puts it into the tile's `Pending` slot
// and, when no show step is queued yet, calls the wake action.
//
//   auto session = Session::open(avcc, pending, wake);   // "bad avcC", "avcodec_open2: {}", ...
//   if (!(*session)->submit(std::move(access_unit), counter)) ...   // the queue is full
//
// Decoding errors set the slot's failed flag. Destroying a session decodes what is queued, then joins
// the worker, so the wake action never runs after the session is gone.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/native_video/pending.h"

namespace dovrin::desktop::native_video {

// The size a picture of `width` x `height` is converted to for `target`: the largest size that fits
// the box ("contain") or the smallest that covers it ("cover"), keeping the aspect ratio, no side above
// 8,192 pixels and none below 1; 0 x 0 when the box or the picture is empty.
std::pair<int, int> picture_size(int width, int height, Target target);

class Session {
 public:
  // Access units waiting for the worker at most; one more is a failed submission.
  static constexpr std::size_t kQueueLength = 3;

  // Reads the record (the error "bad avcC"), opens the decoder with low delay and slice threads, and
  // starts the worker "native-decode". Set-up errors name the call that failed: "avcodec_open2: {}".
  static std::expected<std::unique_ptr<Session>, std::string> open(std::span<const std::uint8_t> avcc,
                                                                   std::shared_ptr<Pending> pending,
                                                                   std::function<void()> wake);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The record this session was built from.
  const std::vector<std::uint8_t>& avcc() const;
  // Queues one access unit with its presentation counter; false when the queue is full.
  bool submit(std::vector<std::uint8_t> access_unit, std::uint64_t counter);
  // Waits until the worker has decoded everything queued (tests and measurements).
  void wait_idle();

  struct State;

 private:
  explicit Session(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace dovrin::desktop::native_video
