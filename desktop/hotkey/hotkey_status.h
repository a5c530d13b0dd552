#pragma once
// The push-to-talk key as the core loop drives it: the key it wants registered and how that went (a
// no-op where no hot key is built).

#include <optional>
#include <string>

namespace dovrin::desktop {

// Whether the push-to-talk key is registered system-wide, and why not.
struct HotkeyStatus {
  bool active = false;
  std::optional<std::string> error;
};

// The push-to-talk key: what the core wants registered, and how that went.
class Hotkey {
 public:
  virtual ~Hotkey() = default;
  virtual void want(const std::optional<std::string>& key) { (void)key; }
  virtual HotkeyStatus status() { return {}; }
};

}  // namespace dovrin::desktop
