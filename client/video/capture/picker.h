#pragma once
// Asking the user what to share. One request waits at a time in a process-wide slot: a new `pick`
// cancels the one before it, and whatever answers (the desktop's picker, on any thread) hands its
// answer to the waiting request through `answer`.
//
//   capture::pick([](capture::PickAnswer a) { ... });    // called exactly once

#include <functional>
#include <string>
#include <variant>

#include "client/video/capture/target.h"

namespace dovrin::video::capture {

class System;

struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
// A chosen target, nothing chosen, or the failure's text.
using PickAnswer = std::variant<Target, Cancelled, std::string>;
using PickCallback = std::move_only_function<void(PickAnswer)>;

// Puts `callback` in the slot (an older waiting one is answered `Cancelled`, outside the slot's lock)
// and shows `system`'s picker.
void pick(System& system, PickCallback callback);
// The same on the process's system.
void pick(PickCallback callback);

// Hands `answer` to the waiting request and answers true; without one, answers false and drops it (a
// target with WARN "the share picker answered, but no share waits for it"). The callback runs on the
// caller's thread after the slot's lock is released.
bool answer(PickAnswer answer);

}  // namespace dovrin::video::capture
