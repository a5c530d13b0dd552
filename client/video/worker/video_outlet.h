#pragma once
// What the video thread hands to the rest of the session: received frames, key-frame requests for the
// own encoders and its report. The session puts the shell's frame sink and its event emitter behind
// this; tests put a recorder.
//
// Called on the video thread only; an implementation never blocks.

#include <cstdint>

#include "client/video/reassemble/reassembler.h"
#include "client/video/worker/video_report.h"
#include "proto/enums.h"

namespace dovrin::video {

class VideoOutlet {
 public:
  virtual ~VideoOutlet() = default;
  // A reassembled frame of `user`'s `stream`: to the frame sink when one is installed, else as a frame
  // event held back while 64 or more events wait. True when it was taken or queued.
  virtual bool frame(std::uint32_t user, proto::control::Stream stream, reassemble::Frame&& frame) = 0;
  // The own sender of `stream` discarded queued frames: its encoder should make a key frame.
  virtual void keyframe(proto::control::Stream stream) = 0;
  // The report, held back while 64 or more events wait.
  virtual void report(VideoReport report) = 0;
};

}  // namespace dovrin::video
