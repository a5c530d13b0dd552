#pragma once
// The backend's view of the user's camera: how a capture starts and the running capture.
//
//   auto capture = starter(request, sender);          // on "camera-start": it blocks
//   capture->stop_forwarding();                       // before handing it off: no frame passes after a stop
//   backend::drop_off_thread(std::move(capture));     // the device stops on "capture-stop"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/session/hooks.h"
#include "client/session/voice_session.h"
#include "client/video/camera_info.h"
#include "proto/enums.h"

namespace dovrin::appcore::camera {

// The local preview of our own camera: our user id and the sink that shows the frames.
struct Preview {
  std::uint32_t user_id = 0;
  session::FrameSink sink;
};

struct StartRequest {
  std::optional<std::string> device;  // none: the system's default camera
  proto::control::Quality quality = proto::control::Quality::Sd;
  std::optional<Preview> preview;
};

// A running camera capture. Destroying it stops the device (it may block).
class Capture {
 public:
  virtual ~Capture() = default;

  // The flag the frame callback checks before passing a frame on; cleared once, never set again.
  void stop_forwarding() { forwarding_->store(false, std::memory_order_release); }
  bool forwarding() const { return forwarding_->load(std::memory_order_acquire); }
  const std::shared_ptr<std::atomic<bool>>& forwarding_flag() const { return forwarding_; }

  // Once the camera has ended by itself: the reason ("unknown" when it gave none). Never blocks.
  virtual std::optional<std::string> ended() const = 0;
  // Asks the encoder for a key frame at the next frame. Never blocks.
  virtual void request_keyframe() = 0;

 private:
  std::shared_ptr<std::atomic<bool>> forwarding_ = std::make_shared<std::atomic<bool>>(true);
};

// Starts the camera; blocks while the device opens. The failure text is shown to the user.
using CaptureStarter = std::function<std::expected<std::unique_ptr<Capture>, std::string>(
    StartRequest request, session::SessionSender sender)>;

// The camera permission (0 not determined, 1 restricted, 2 denied, 3 authorized) and the cameras.
struct CameraList {
  std::vector<video::CameraInfo> cameras;
  std::uint8_t access = 3;
};
using Lister = std::function<CameraList()>;

}  // namespace dovrin::appcore::camera
