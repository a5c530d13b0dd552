#pragma once
// A running screen share: the capture of one target, its H.264 encoder (no long-term references) and
// the "share-repeat" thread that encodes the last picture again when a key frame is wanted while the
// screen is still, so a viewer who lost the stream gets a picture without waiting for a change.
//
//   auto share = ScreenShare::start(target, 30, [sender](OutFrame f) mutable { return sender.send_frame(std::move(f)); });
//   share->request_keyframe();          // a viewer asked for one
//   if (auto why = share->ended()) ...  // the display went away, or the user stopped it
//
// Destroying a share stops the capture first (up to about 5 s), then the repeat thread (at most one
// 50 ms pass and one encode later); it may block and belongs off the caller's interactive thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "client/video/capture/capture.h"
#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "client/video/worker/video_msg.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace dovrin::video {

// Hands an encoded frame on (the session's `send_frame`); false when nobody takes it.
using FrameSend = std::function<bool(OutFrame)>;

namespace share {

// The average bit rate of a share at `fps`: 10,000,000 bit/s from 60 fps up, else 6,000,000.
std::uint32_t bitrate_for(std::uint8_t fps);

// The last picture encoded, kept for repeats.
struct Last {
  std::shared_ptr<const capture::Frame> frame;
  MediaTime pts;
  rt::Instant at;  // when it was last encoded
};

// What the capture's frame callback, the repeat thread and the share hold together. Lock order: the
// `Last` mutex, then the encoder mutex.
struct Shared {
  Shared(Encoder e, const rt::Clock& c) : encoder(std::move(e)), clock(&c) {}

  std::mutex last_mutex;
  std::optional<Last> last;
  std::mutex encoder_mutex;
  Encoder encoder;
  std::atomic<std::uint64_t> errors{0};
  const rt::Clock* clock;

  // Encodes one picture under the encoder mutex; a failure is counted and logged (WARN with the
  // error's text and field `errors`) at the first and every 100th.
  void encode(const capture::Frame& frame, MediaTime pts);
  // A new picture from the capture: encoded, then kept as `last`.
  void on_frame(std::shared_ptr<const capture::Frame> frame, MediaTime pts);
  // One pass of the repeat thread: when a key frame is pending and the last picture is at least
  // 100 ms old, its time moves on by the time passed (at least one tick) and it is encoded again.
  // Answers whether it encoded.
  bool repeat_once();
};

// `pts` moved on by `elapsed` in its own time scale (below 1 counts as 1): at least one tick, the
// value saturating at the largest 64-bit value.
MediaTime advance(MediaTime pts, rt::Duration elapsed);

}  // namespace share

class ScreenShare {
 public:
  // Makes the encoder (`ShareError` with its `EncodeError` when it cannot), then starts the capture
  // (`ShareError` with its `CaptureError`), then the repeat thread (without which the share runs on).
  // OpenH264's camera usage encodes a 1080p desktop in about a third of the time its screen-content
  // usage takes (which also uses one thread only), well inside a 30 fps frame; bench/ has the figures.
  static std::expected<ScreenShare, ShareError> start(
      const capture::Target& target, std::uint8_t fps, FrameSend send,
      const encode::BackendFactory& factory = encode::openh264_backend(encode::Usage::Desktop),
      const rt::Clock& clock = rt::system_clock());

  ScreenShare(ScreenShare&&) noexcept = default;
  ScreenShare& operator=(ScreenShare&&) noexcept = default;
  ~ScreenShare();

  // The next encoded frame (a new picture or a repeat) is a key frame.
  void request_keyframe();
  // Why the capture ended by itself; none while it runs and once stopped.
  std::optional<capture::Ended> ended() const;
  // Failed frame encodings so far.
  std::uint64_t errors() const { return shared_->errors.load(); }

 private:
  ScreenShare() = default;

  std::shared_ptr<share::Shared> shared_;
  std::shared_ptr<std::atomic<bool>> stop_;
  rt::NamedThread repeat_;
  std::optional<capture::Capture> capture_;  // destroyed first: no picture arrives after it
};

}  // namespace dovrin::video
