#pragma once
// What a screen share captures: a source (a display of the X server, or a stream the desktop's
// screen-cast portal granted) and the size its pictures are delivered at.
//
//   auto target = capture::Target::display(capture::main_display());   // or from capture::pick
//   auto capture = capture::Capture::start(*target, 30, on_frame);
//
// A source starts any number of streams; a stream runs until it is destroyed, which returns within
// about 5 s at worst. Streams report their own end (the display went away, the user stopped the
// share from the desktop) into the ended slot they were started with.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/video/capture/capture_error.h"
#include "client/video/capture/capture_size.h"
#include "client/video/capture/frame.h"

namespace dovrin::video::capture {

// Why the stream stopped, written by the stream's threads and read by the share's owner. The last
// end reported wins; each one is logged INFO "screen capture ended".
class EndedSlot {
 public:
  void set(Ended ended);
  std::optional<Ended> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Ended> ended_;
};

class Stream {
 public:
  virtual ~Stream() = default;
};

class Source {
 public:
  virtual ~Source() = default;
  // Starts delivering pictures of `size` at most `fps` times a second to `on_frame` (on a thread of
  // the stream's own). Returns once the first picture can come, or with the reason it cannot.
  virtual std::expected<std::unique_ptr<Stream>, CaptureError> start(Size size, std::uint8_t fps, FrameFn on_frame,
                                                                     std::shared_ptr<EndedSlot> ended) = 0;
  // For the log: "X11 :1 monitor 0,0 3024x1964" and the like.
  virtual std::string describe() const = 0;
};

struct Target {
  std::shared_ptr<Source> source;
  Size size;  // both even, at least 2

  // The display with this id on this system (see capture/system.h), captured at its capture size.
  static std::expected<Target, CaptureError> display(std::uint32_t id);
};

}  // namespace dovrin::video::capture
