#pragma once
// The user's camera, sent: capture from a camera backend in the format chosen for the quality, each
// frame encoded with long-term references (a new encoder whenever the frame size changes) and handed to
// the sink, until the share is dropped.
//
//   auto share = CameraShare::start(backend, id, Quality::Hd, sender.ltr(), [sender](EncodedFrame f) mutable {
//     sender.send_camera_frame(OutFrame{f.ltr_token, std::move(f.data), std::move(f.parameter_sets), f.ts, f.key, f.ltr});
//   });
//   share->request_keyframe();          // a viewer lost the stream
//   if (auto why = share->ended()) ...  // unplugged, taken, stopped, failed, or no encoder for a size
//
// Dropping a share never waits: the device stops on a "camera-stop" thread, which logs INFO "camera
// stopped" once no frame callback runs any more; no frame reaches the sink after the drop returns.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/video/camera/camera_backend.h"
#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "proto/enums.h"

namespace dovrin::video {

namespace camera {

// What the frame path and the share hold together.
struct Shared {
  struct Encoding {
    Encoder encoder;
    int width = 0;
    int height = 0;
  };
  std::mutex encoding_mutex;
  std::optional<Encoding> encoding;
  std::uint8_t fps = 0;
  std::uint32_t bitrate = 0;
  std::shared_ptr<LtrLink> link;
  std::function<void(EncodedFrame)> sink;
  encode::BackendFactory factory;
  mutable std::mutex ended_mutex;
  std::optional<CameraEnded> ended;  // set when no encoder could be made
  std::atomic<std::uint64_t> failures{0};

  // One captured frame: encoded at its size (a new encoder first when the size changed); a frame of a
  // side below 2 is dropped, an odd side loses its last line or column. Nothing once `ended` is set.
  void on_frame(const Picture& picture, MediaTime pts);
  // A new encoder for `width` × `height`, under `encoding_mutex`. On failure WARN "camera encoder: {}"
  // and `ended` records the error.
  std::optional<EncodeError> new_encoder(int width, int height);
};

// The device and what its callbacks reach: the frame callback (removed at the stop) and the first end
// the device reported.
struct Running;

}  // namespace camera

class CameraShare {
 public:
  // Permission (`NotAllowed` unless allowed), the camera interface (`NeedsV4l2`), the camera
  // (`NoCamera`), its formats (`NoFormat`), open (`Open`), configure (a busy device logs WARN "camera
  // busy, capturing in its current format" and goes on), start (`NotStarted`), then INFO "camera capture
  // started" (camera, width, height, fps) and the first encoder (`Encode`). A failure releases
  // everything it built.
  static std::expected<CameraShare, CameraError> start(
      camera::CameraBackend& backend, const std::string& id, proto::control::Quality quality,
      std::shared_ptr<LtrLink> link, std::function<void(EncodedFrame)> sink,
      encode::BackendFactory factory = encode::openh264_backend(encode::Usage::Camera));

  CameraShare(CameraShare&&) noexcept = default;
  CameraShare& operator=(CameraShare&&) noexcept;
  ~CameraShare();

  // The next frame is a key frame (when an encoder exists).
  void request_keyframe();
  // The encoder failure when there was one, else the end the camera reported (first wins), else
  // `Disconnected` when the device is gone; none while it runs.
  std::optional<CameraEnded> ended() const;
  // Frames that failed to encode.
  std::uint64_t failures() const { return shared_->failures.load(); }

 private:
  CameraShare(std::shared_ptr<camera::Shared> shared, std::shared_ptr<camera::Running> running);
  void stop();

  std::shared_ptr<camera::Shared> shared_;
  std::shared_ptr<camera::Running> running_;
};

}  // namespace dovrin::video
