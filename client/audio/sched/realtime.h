#pragma once
// Real-time scheduling for the threads that keep audio moving (the device callbacks' thread, the session
// loop, the encoder and the voice receiver). Under load an ordinary thread can wait tens of ms for a
// core, and every such wait becomes a gap on the speaker or a late packet that raises the far end's
// jitter target. A thread asks once, at its start:
//
//   audio::sched::make_realtime(audio::sched::kLoopPriority);  // the calling thread
//
// The thread is switched to round-robin real-time priority directly when the process may do so (root,
// or an RLIMIT_RTPRIO allowance), else through the desktop's real-time service (RealtimeKit on the
// system bus), which grants it to ordinary users within its limits. Where neither works the thread runs
// on at normal priority; that is logged once per process and is not an error.

#include <cstdint>
#include <optional>
#include <string>

namespace dovrin::audio::sched {

// Priorities within the range the service usually allows (1..20): the device callbacks' thread above
// the loop that feeds it, the loop above the threads it feeds.
inline constexpr std::uint32_t kDevicePriority = 12;
inline constexpr std::uint32_t kLoopPriority = 10;
inline constexpr std::uint32_t kWorkerPriority = 9;

enum class Way : std::uint8_t {
  Direct,   // the process set the policy itself
  Service,  // the real-time service set it
  None,     // neither could: normal priority
};

struct Options {
  bool direct = true;                      // try the scheduler call first
  std::optional<std::string> service_bus;  // a D-Bus address instead of the system bus (tests)
};

// Gives the calling thread real-time priority `priority` (clamped to what the service allows). Never
// blocks for more than about a second (the service call's time-out); the first failure of a process is
// logged at INFO with the reason of each way tried.
Way make_realtime(std::uint32_t priority, const Options& options = {});

}  // namespace dovrin::audio::sched
