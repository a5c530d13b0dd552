#pragma once
// The probe's real screen share: once the session confirms the own screen stream, the main display
// (or the one the picker answers with) is captured, encoded and handed to the session; a viewer's
// key-frame request reaches the encoder. Lines: "share_started" (width, height), "share_failed"
// (error), "share_ended" (reason: "by user" or the failure's text).
//
//   auto share = ShareProbe::parse("main", 30);
//   session.send(share->start_command());
//   share->on_event(event, sender, print);   // every session event
//   share->tick(print);                       // every loop pass

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/session/voice_session.h"
#include "client/video/capture/picker.h"
#include "client/video/share/screen_share.h"
#include "tools/voiceprobe/probe_json.h"

namespace dovrin::voiceprobe {

class ShareProbe {
 public:
  // `which` is "main" or "pick"; fps 1 to 240.
  static std::optional<ShareProbe> parse(std::string_view which, std::uint32_t fps);

  session::SessionCmd start_command() const;
  void on_event(const session::SessionEvent& event, session::SessionSender& sender, const LineFn& line);
  void tick(const LineFn& line);
  // Stops the share (it may take a moment).
  void stop() { share_.reset(); }

 private:
  struct Picked {
    std::mutex mutex;
    std::optional<video::capture::PickAnswer> answer;
  };
  void start(const video::capture::Target& target, const LineFn& line);

  bool pick_ = false;
  std::uint8_t fps_ = 30;
  bool confirmed_ = false;
  bool done_ = false;  // started, failed or ended: nothing more to do
  std::optional<session::SessionSender> sender_;
  std::shared_ptr<Picked> picked_ = std::make_shared<Picked>();
  std::optional<video::ScreenShare> share_;
};

}  // namespace dovrin::voiceprobe
