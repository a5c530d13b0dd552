#pragma once
// The two callbacks the shell installs into a voice session. Both are shared by reference count and are
// called on the session's own threads, so whatever they capture must be safe to use from any thread.
//
//   session::WakeFn wake = std::make_shared<const std::function<void()>>([&core] { core.wake(); });

#include <cstdint>
#include <functional>
#include <memory>

#include "proto/enums.h"

namespace dovrin::video::reassemble {
struct Frame;  // a received, reassembled video frame (client/video)
}

namespace dovrin::session {

// Rung after every event the session queued, so that the core polls the event queue.
using WakeFn = std::shared_ptr<const std::function<void()>>;

// Receives every reassembled video frame on the video thread: (user id, stream, frame) → true when it
// took the frame, in which case it may move from it. A frame it does not take counts as undelivered.
// It must not block for long.
using FrameSink =
    std::shared_ptr<const std::function<bool(std::uint32_t, proto::control::Stream, video::reassemble::Frame&&)>>;

}  // namespace dovrin::session
