#pragma once
// What the video thread hands to the session: received frames go to the shell's frame sink when one is
// installed, else to the core as frame events (held back at 64 queued); key-frame requests for the own
// encoders and the video report become session events.

#include <utility>

#include "client/session/emitter.h"
#include "client/session/hooks.h"
#include "client/video/worker/video_outlet.h"

namespace dovrin::session {

class SessionOutlet final : public video::VideoOutlet {
 public:
  // `emitter` is the video thread's own copy.
  SessionOutlet(FrameSink sink, Emitter emitter) : sink_(std::move(sink)), emitter_(std::move(emitter)) {}

  bool frame(std::uint32_t user, proto::control::Stream stream, video::reassemble::Frame&& frame) override;
  void keyframe(proto::control::Stream stream) override;
  void report(video::VideoReport report) override;

 private:
  FrameSink sink_;
  Emitter emitter_;
};

}  // namespace dovrin::session
