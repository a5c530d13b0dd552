#pragma once
// The device watch: decides when a needed rebuild of the streams happens, so that a burst of device
// notifications causes one rebuild rather than many. Pure logic on the times it is given.

#include <cstdint>
#include <optional>

#include "client/audio/devices/devices.h"
#include "runtime/clock.h"

namespace dovrin::audio {

enum class WatchDecision : std::uint8_t {
  Steady = 0,       // what is open matches the target and nothing fails
  Settling = 1,     // a rebuild is needed but the devices are still changing
  RateLimited = 2,  // a rebuild is due but the previous one was less than 1 s ago
  Rebuild = 3,      // rebuild now
};

// Whether the open devices match the target: each open identity is absent or equals the target's, and
// each pair of rates is equal or has an absent side.
bool ids_match(const DeviceIds& open, const DeviceIds& target);

class DeviceWatch {
 public:
  // A watch created at `now`: no rebuild within the first second.
  explicit DeviceWatch(rt::Instant now) : last_rebuild_(now) {}

  // One check: a rebuild waits until the target has been unchanged for 1.5 s (at most 5 s after the
  // need was first seen) and comes at least 1 s after the previous one.
  WatchDecision check(rt::Instant now, bool failing, const DeviceIds& open, const DeviceIds& target);

  // After every open: remembers the opened ids as the target and clears the failing flag.
  void reopened(const DeviceIds& ids);

  bool settling() const { return settling_; }
  std::optional<rt::Instant> last_change() const { return last_change_; }

 private:
  std::optional<DeviceIds> last_target_;
  rt::Instant last_rebuild_;
  std::optional<rt::Instant> last_change_;
  std::optional<rt::Instant> pending_since_;
  bool failing_ = false;
  bool settling_ = false;
};

}  // namespace dovrin::audio
