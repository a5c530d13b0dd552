#pragma once
// What the engine needs of an echo-cancelling backend's streams beyond the plain `AudioIo`: its bypass
// control. A backend whose `AudioIo::streams` object also derives from `EchoUnit` is recognised by the
// engine at run time; a bypass change may block, so the unit applies requests on a worker of its
// own and reports the outcome through `bypass_status`.

#include <cstdint>
#include <optional>

namespace dovrin::audio {

// The outcome of the last bypass request.
enum class BypassState : std::uint8_t {
  Pending = 0,   // no result since the last request was queued (or no worker yet)
  Active = 1,    // bypass off accepted: echo cancellation runs
  Bypassed = 2,  // bypass on accepted
  Refused = 3,   // the unit refused the last change
};

class EchoUnit {
 public:
  virtual ~EchoUnit() = default;
  // The bypass worker's status; Pending before the first request.
  virtual BypassState bypass_status() const = 0;
  // The unit's bypass value as read back after start; absent when the read failed.
  virtual std::optional<bool> bypass_read_back() const = 0;
  // Queues a bypass change without waiting; false when it could not be queued (one already waits).
  virtual bool request_bypass(bool on) = 0;
};

}  // namespace dovrin::audio
