/*
 * Shares one camera into a voice session. parse picks backend and quality, start_command asks the
 * session for the stream, on_event starts the capture once a report names a camera sender, and
 * tick reports its end. The capture is started at most once per probe.
 */
#include "tools/voiceprobe/camera_probe.h"

#include "client/video/camera/synthetic_cameras.h"
#include "client/video/camera/v4l2/v4l2_cameras.h"

namespace dovrin::voiceprobe {

namespace camera = video::camera;

std::optional<CameraProbe> CameraProbe::parse(std::string_view id, std::string_view quality) {
  if (id.empty() || (quality != "sd" && quality != "hd")) return std::nullopt;
  CameraProbe p;
  p.quality_ = quality == "hd" ? proto::control::Quality::Hd : proto::control::Quality::Sd;
  if (id == "synthetic") {
    p.backend_ = std::make_shared<camera::SyntheticCameras>(camera::SyntheticControl::paced());
    // The word "synthetic" is replaced by the id of the backend's first camera, which the start
    // needs.
    p.id_ = p.backend_->cameras().front().id;
  } else {
    p.backend_ = camera::v4l2_cameras();
    p.id_ = id;
  }
  return p;
}

session::SessionCmd CameraProbe::start_command() const { return session::SessionCmd::CameraOn{quality_}; }

void CameraProbe::on_event(const session::SessionEvent& event, session::SessionSender& sender, const LineFn& line) {
  // Stands before the return below, which is taken on every event after confirmation and would
  // swallow later key-frame requests.
  if (event.get_if<session::SessionEvent::CameraKeyframe>() && share_) share_->request_keyframe();
  const auto* report = event.get_if<session::SessionEvent::VideoReport>();
  if (confirmed_ || !report || !report->report || !report->report->camera_sender) return;
  // Set before the start, so a failing camera is tried once and not again at each report.
  confirmed_ = true;
  auto share =
      video::CameraShare::start(*backend_, id_, quality_, sender.ltr(), [sender](video::EncodedFrame f) mutable {
        sender.send_camera_frame(
            video::OutFrame{f.ltr_token, std::move(f.data), std::move(f.parameter_sets), f.ts, f.key, f.ltr});
      });
  if (!share) {
    done_ = true;
    return text_line(line, "camera_failed", "error", share.error().message());
  }
  share_.emplace(std::move(*share));
  text_line(line, "camera_started", "camera", id_);
}

void CameraProbe::tick(const LineFn& line) {
  if (done_ || !share_) return;
  if (const auto ended = share_->ended()) {
    done_ = true;
    text_line(line, "camera_ended", "reason", ended->message());
    share_.reset();
  }
}

}  // namespace dovrin::voiceprobe
