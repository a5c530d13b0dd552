#pragma once
// The backend's view of a screen share: what was picked, how a share starts, and the running share.
//
//   auto share = starter(std::move(target), 30, sender);   // on "capture-start": it blocks
//   if (auto why = (*share)->ended()) ...                 // asked by every poll on the core thread
//   backend::drop_off_thread(std::move(*share));           // stopping joins threads: never on the core thread
//
// The capture itself (X11 shared memory or the desktop's screen-cast portal, encoding, the repeat
// thread) lives behind this interface; the backend only starts, asks and drops.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "client/session/voice_session.h"

namespace dovrin::appcore::screen {

// What the user picked to share: a display or a window, with its description for the log.
struct Target {
  enum class Kind : std::uint8_t { Display, Window };
  Kind kind = Kind::Display;
  std::uint64_t id = 0;  // the display number or the window id
  std::string description;
};

// How the picker closed: a target, nothing picked, or a failure text.
struct NothingPicked {};
using PickOutcome = std::variant<Target, NothingPicked, std::string>;

// The failure text when this system can capture no screen at all.
inline constexpr std::string_view kNoCapture =
    "Screen Recording is off — Dovrin needs an X11 display or the desktop's screen-cast portal";

// A running screen share. Destroying it stops the capture and joins its threads (it may block).
class Share {
 public:
  virtual ~Share() = default;
  // Once the capture has ended by itself: the reason, when it gave one. Never blocks.
  virtual std::optional<std::optional<std::string>> ended() const = 0;
  // Asks the encoder for a key frame at the next frame. Never blocks.
  virtual void request_keyframe() = 0;
};

// Starts a share of `target` at `fps` frames a second, its frames going to `sender`; blocks while the
// capture starts. The failure text is shown to the user.
using ShareStarter = std::function<std::expected<std::unique_ptr<Share>, std::string>(Target target, std::uint8_t fps,
                                                                                      session::SessionSender sender)>;

// Shows the picker (or, without one, checks that a display can be captured and picks the main
// display); calls `done` once, on any thread, with the outcome. Never blocks the caller.
using Picker = std::function<void(std::function<void(PickOutcome)> done)>;

}  // namespace dovrin::appcore::screen
