/*
 * Turns the video thread's calls into sink calls or session events; frames and reports are subject
 * to a queue limit, key-frame requests are not.
 */
#include "client/session/outlet.h"

#include <memory>

namespace dovrin::session {

bool SessionOutlet::frame(std::uint32_t user, proto::control::Stream stream, video::reassemble::Frame&& frame) {
  // The sink's answer is final: a false does not fall back to the event queue.
  if (sink_ && *sink_) return (*sink_)(user, stream, std::move(frame));
  // The frame is moved out before the limit applies, so it is spent even on false.
  return emitter_.emit_below(
      Emitter::kVideoLimit,
      SessionEvent::VideoFrame{user, stream, std::make_shared<video::reassemble::Frame>(std::move(frame))});
}

void SessionOutlet::keyframe(proto::control::Stream stream) {
  if (stream == proto::control::Stream::Screen) {
    emitter_.emit(SessionEvent::ScreenKeyframe{});
  } else {
    emitter_.emit(SessionEvent::CameraKeyframe{});
  }
}

void SessionOutlet::report(video::VideoReport report) {
  // The result is ignored; a refused report is not retried here.
  emitter_.emit_below(Emitter::kVideoLimit,
                      SessionEvent::VideoReport{std::make_shared<video::VideoReport>(std::move(report))});
}

}  // namespace dovrin::session
