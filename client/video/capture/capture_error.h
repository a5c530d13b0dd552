#pragma once
// Why a screen capture could not start, why a running one ended, and why a share could not start;
// `message()` is the text the user sees.

#include <cstdint>
#include <string>
#include <variant>

#include "client/video/encode/encoded_frame.h"

namespace dovrin::video::capture {

struct CaptureError {
  enum class Kind : std::uint8_t {
    NotAllowed,  // "screen recording is not allowed for this app (no X11 display, and no screen-cast portal on the session bus)"
    X11,        // "X11 capture: {text}"
    Portal,     // "screen-cast portal: {text}"
    NoAnswer,   // "the screen-cast portal did not answer"
    NoDisplay,  // "no display with id {display}"
  };
  Kind kind = Kind::NotAllowed;
  std::string text;
  std::uint32_t display = 0;

  static CaptureError not_allowed() { return {Kind::NotAllowed, {}, 0}; }
  static CaptureError x11(std::string text) { return {Kind::X11, std::move(text), 0}; }
  static CaptureError portal(std::string text) { return {Kind::Portal, std::move(text), 0}; }
  static CaptureError no_answer() { return {Kind::NoAnswer, {}, 0}; }
  static CaptureError no_display(std::uint32_t id) { return {Kind::NoDisplay, {}, id}; }

  std::string message() const;
  bool operator==(const CaptureError&) const = default;
};

// Why a running capture stopped: the user ended it from the desktop's own controls, or it failed.
struct Ended {
  enum class Kind : std::uint8_t { ByUser, Failed };
  Kind kind = Kind::ByUser;
  std::string text;  // Failed: the cause, as the user sees it

  static Ended by_user() { return {Kind::ByUser, {}}; }
  static Ended failed(std::string text) { return {Kind::Failed, std::move(text)}; }

  // "ByUser" or "Failed(<text>)", for the log.
  std::string debug() const;
  bool operator==(const Ended&) const = default;
};

}  // namespace dovrin::video::capture

namespace dovrin::video {

// A share fails to start in its capture or in its encoder; the message is the inner one's.
struct ShareError {
  std::variant<capture::CaptureError, EncodeError> error;
  std::string message() const;
  bool operator==(const ShareError&) const = default;
};

}  // namespace dovrin::video
