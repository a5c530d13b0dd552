#pragma once
// The global shortcut component: one key combination taken system-wide, whose presses and releases
// reach a handler on the main thread while any application has the keyboard.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "desktop/hotkey/accelerator.h"

namespace dovrin::desktop::hotkey {

// Called on the main thread: true for a press of the taken combination, false for its release. Key
// repeat may deliver further presses without releases between them.
using KeyHandler = std::function<void(bool pressed)>;

class Shortcuts {
 public:
  virtual ~Shortcuts() = default;
  // Takes `combination` system-wide. Fails with the system's reason (taken by another application, no
  // key of that name on this keyboard, no X display). Main thread only.
  virtual std::expected<void, std::string> grab(const Accelerator& combination) = 0;
  // Gives the taken combination back; nothing when none is taken. Main thread only.
  virtual std::expected<void, std::string> release() = 0;
};

// The component of this desktop: key grabs on the X display's root window. Under any other display
// every grab fails. Made on any thread; used and destroyed on the main thread.
std::unique_ptr<Shortcuts> system_shortcuts(KeyHandler on_key);

}  // namespace dovrin::desktop::hotkey
