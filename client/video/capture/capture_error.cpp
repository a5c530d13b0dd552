/*
 * Builds the texts of capture and share failures from the kind and the one field, if any, that the
 * kind uses.
 */
#include "client/video/capture/capture_error.h"

#include <fmt/format.h>

namespace dovrin::video::capture {

std::string CaptureError::message() const {
  switch (kind) {
    case Kind::NotAllowed:
      return "screen recording is not allowed for this app (no X11 display, and no screen-cast portal on the "
             "session bus)";
    case Kind::X11: return fmt::format("X11 capture: {}", text);
    case Kind::Portal: return fmt::format("screen-cast portal: {}", text);
    case Kind::NoAnswer: return "the screen-cast portal did not answer";
    case Kind::NoDisplay: return fmt::format("no display with id {}", display);
  }
  // Reached only by a value outside the enum; without a `default`, compilers can warn when a new
  // kind has no case.
  return {};
}

std::string Ended::debug() const { return kind == Kind::ByUser ? "ByUser" : fmt::format("Failed({})", text); }

}  // namespace dovrin::video::capture

namespace dovrin::video {

std::string ShareError::message() const {
  // The generic lambda is compiled for each alternative, so a type added to the variant needs a
  // `message()` too.
  return std::visit([](const auto& e) { return e.message(); }, error);
}

}  // namespace dovrin::video
