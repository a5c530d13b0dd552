#pragma once
// The screens this process may capture, and how the user picks one. One system serves the process:
// the X server of $DISPLAY through shared memory (no picker: the main display is shared); the
// desktop's screen-cast portal (its own picker, pictures over PipeWire) where there is no X server or
// the desktop is a Wayland one; or, with neither, none at all (every start fails with
// `CaptureError::NotAllowed`).
//
//   if (!capture::has_permission()) ...                  // nothing to capture from
//   auto target = capture::Target::display(capture::main_display());

#include <cstdint>
#include <expected>
#include <memory>

#include "client/video/capture/target.h"

namespace dovrin::video::capture {

class System {
 public:
  virtual ~System() = default;
  // The id of the display shared when the user names none.
  virtual std::uint32_t main_display() = 0;
  // Whether screens can be captured at all; never asks the user.
  virtual bool has_permission() = 0;
  // As has_permission, after asking the user where the desktop asks.
  virtual bool request_permission() = 0;
  // Whether the desktop shows a picker of its own; without one the main display is shared.
  virtual bool picker_available() = 0;
  // The display with this id, or `NoDisplay`, or why nothing can be captured.
  virtual std::expected<Target, CaptureError> display(std::uint32_t id) = 0;
  // Lets the user choose; the choice, a cancel or a failure arrives through `capture::answer`, on any
  // thread, possibly before this returns.
  virtual void present_picker() = 0;
  // Takes the desktop's picker away, when one is shown.
  virtual void close_picker() = 0;
};

// The process's system, chosen on first use (the choice lives in capture/choice/).
System& system();
// Puts `replacement` in place of the process's system (tools and tests); none: choose again on next use.
void set_system(std::shared_ptr<System> replacement);

// A system that captures nothing: every display is `CaptureError::NotAllowed`, and so is a pick.
std::shared_ptr<System> no_capture_system();

std::uint32_t main_display();
bool has_permission();
bool request_permission();
bool picker_available();
void close_picker();

}  // namespace dovrin::video::capture
