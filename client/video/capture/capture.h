#pragma once
// A running screen capture: pictures of the target at its size, at most `fps` a second, to the frame
// callback on the capture's own thread, until the capture is destroyed.
//
//   auto capture = capture::Capture::start(target, 30, [](auto frame, MediaTime pts) { ... });
//   if (auto why = capture->ended()) ...   // the display went away, or the user stopped it
//
// Destroying it stops the stream (within about 5 s at worst); no picture is delivered after that.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "client/video/capture/target.h"

namespace dovrin::video::capture {

class Capture {
 public:
  // Logs INFO "screen capture started" (width, height, fps) once the stream runs.
  static std::expected<Capture, CaptureError> start(const Target& target, std::uint8_t fps, FrameFn on_frame);

  Capture(Capture&&) noexcept = default;
  Capture& operator=(Capture&&) noexcept = default;
  ~Capture();

  // Why the capture ended by itself; none while it runs.
  std::optional<Ended> ended() const { return ended_->get(); }
  Size size() const { return size_; }

 private:
  Capture(std::unique_ptr<Stream> stream, std::shared_ptr<EndedSlot> ended, Size size)
      : ended_(std::move(ended)), stream_(std::move(stream)), size_(size) {}

  std::shared_ptr<EndedSlot> ended_;
  std::unique_ptr<Stream> stream_;
  Size size_;
};

}  // namespace dovrin::video::capture
