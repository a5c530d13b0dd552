#pragma once
// The probe's real camera: once the session confirms the own camera stream, the camera (a synthetic
// one, or a V4L2 device by id) is captured at the quality, encoded with the session's long-term-reference
// link and handed to the session; a viewer's key-frame request reaches the encoder. Lines:
// "camera_started" (camera), "camera_failed" (error), "camera_ended" (reason).
//
//   auto camera = CameraProbe::parse("synthetic", "hd");
//   session.send(camera->start_command());
//   camera->on_event(event, sender, line);   // every session event
//   camera->tick(line);                       // every loop pass

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/session/voice_session.h"
#include "client/video/camera/camera_share.h"
#include "tools/voiceprobe/probe_json.h"

namespace dovrin::voiceprobe {

class CameraProbe {
 public:
  // `id` is "synthetic" or a camera id; `quality` "sd" or "hd".
  static std::optional<CameraProbe> parse(std::string_view id, std::string_view quality);

  session::SessionCmd start_command() const;
  void on_event(const session::SessionEvent& event, session::SessionSender& sender, const LineFn& line);
  void tick(const LineFn& line);
  // Stops the camera (without waiting for the device).
  void stop() { share_.reset(); }

 private:
  std::string id_;
  proto::control::Quality quality_ = proto::control::Quality::Sd;
  std::shared_ptr<video::camera::CameraBackend> backend_;
  bool confirmed_ = false;
  bool done_ = false;
  std::optional<video::CameraShare> share_;
};

}  // namespace dovrin::voiceprobe
