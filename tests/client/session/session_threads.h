#pragma once

#include "tests/support/threads.h"

namespace dovrin::session {

// Whether the session's threads are all gone (waiting a moment for joined ones to leave the list).
inline bool session_threads_gone() {
  return dovrin::testing::threads_gone({"audio-worker", "voice-rx", "video", "encode", "control-rx", "control-ping"});
}

}  // namespace dovrin::session
