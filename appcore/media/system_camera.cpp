/*
 * Lists the cameras of the chosen backend and runs one of them for a session. The lister and the
 * starter both hold the shared backend pointer, so the backend lives as long as either function
 * does. A start settles the device id, builds the frame sink, starts the share with it, and only
 * then puts the share into the capture it returns.
 */
#include "appcore/media/system_camera.h"

#include <cstdlib>
#include <string_view>

#include "client/video/camera/camera_share.h"
#include "client/video/camera/synthetic_cameras.h"
#include "client/video/camera/v4l2/v4l2_cameras.h"
#include "client/video/reassemble/reassembler.h"

namespace dovrin::appcore::media {

namespace {

class SystemCapture final : public camera::Capture {
 public:
  void set(video::CameraShare share) { share_.emplace(std::move(share)); }
  std::optional<std::string> ended() const override {
    // Nothing both before `set` and while the share runs; a text once it has ended.
    const auto ended = share_ ? share_->ended() : std::nullopt;
    if (!ended) return std::nullopt;
    return ended->message();
  }
  void request_keyframe() override {
    if (share_) share_->request_keyframe();
  }

 private:
  std::optional<video::CameraShare> share_;
};

}  // namespace

std::shared_ptr<video::camera::CameraBackend> system_cameras() {
  const char* choice = std::getenv("DOVRIN_CAMERA");
  if (choice != nullptr && std::string_view(choice) == "synthetic")
    return std::make_shared<video::camera::SyntheticCameras>(video::camera::SyntheticControl::paced());
  return video::camera::v4l2_cameras();
}

camera::Lister camera_lister(std::shared_ptr<video::camera::CameraBackend> cameras) {
  return [cameras] {
    const std::uint8_t access = cameras->permission();
    // Without permission the cameras are not asked: the list is empty and the access value says
    // why.
    if (access != video::camera::kPermissionAllowed) return camera::CameraList{{}, access};
    return camera::CameraList{cameras->cameras(), access};
  };
}

camera::CaptureStarter camera_starter(std::shared_ptr<video::camera::CameraBackend> cameras) {
  return [cameras](camera::StartRequest request,
                   session::SessionSender sender) -> std::expected<std::unique_ptr<camera::Capture>, std::string> {
    std::string id;
    if (request.device) {
      id = *request.device;
    } else {
      const auto list = cameras->cameras();  // built-in first: the default camera
      id = list.empty() ? std::string() : list.front().id;
    }
    auto capture = std::make_unique<SystemCapture>();
    // The sink is built before the share exists, so it holds the flag itself and not the capture.
    auto forwarding = capture->forwarding_flag();
    auto frame_number = std::make_shared<std::uint16_t>(0);  // only the camera's frame path touches it
    auto sink = [sender, forwarding, preview = std::move(request.preview),
                 frame_number](video::EncodedFrame f) mutable {
      if (!forwarding->load(std::memory_order_acquire)) return;
      if (preview && preview->sink && *preview->sink) {
        // The data is not moved here because the send below still needs it. The number counts only
        // frames given to the preview and wraps from 65535 to 0.
        video::reassemble::Frame own{f.data, f.parameter_sets, f.ts, (*frame_number)++, f.key};
        (*preview->sink)(preview->user_id, proto::control::Stream::Camera, std::move(own));
      }
      sender.send_camera_frame(
          video::OutFrame{f.ltr_token, std::move(f.data), std::move(f.parameter_sets), f.ts, f.key, f.ltr});
    };
    auto share = video::CameraShare::start(*cameras, id, request.quality, sender.ltr(), std::move(sink));
    if (!share) return std::unexpected(share.error().message());
    capture->set(std::move(*share));
    return capture;
  };
}

}  // namespace dovrin::appcore::media
