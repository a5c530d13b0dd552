#pragma once
// The connection state and the reconnect back-off.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "runtime/clock.h"

namespace dovrin::appcore {

struct Conn {
  // Not connected and not trying.
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  // A connect job runs. `retrying`: the attempt follows a failed attempt or a lost link; `attempts`
  // counts the failed attempts of this series.
  struct Connecting {
    bool retrying = false;
    std::uint32_t attempts = 0;
    bool operator==(const Connecting&) const = default;
  };
  // The server's welcome has been applied and the voice session runs.
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  // Waiting to try again at `at`.
  struct Waiting {
    std::uint32_t attempts = 0;
    rt::Instant at{};
    bool operator==(const Waiting&) const = default;
  };

  std::variant<Idle, Connecting, Connected, Waiting> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // "Idle", "Connecting { retrying: true, attempts: 2 }", "Connected", "Waiting { attempts: 1, at_ns: N }"
  // with `at` in nanoseconds since `origin`.
  std::string text(rt::Instant origin) const;

  bool operator==(const Conn&) const = default;
};

// The waits before the next reconnect attempt, indexed by the new attempt count clamped to 5.
inline constexpr std::array<std::chrono::seconds, 6> kRetryDelays = {
    std::chrono::seconds(1), std::chrono::seconds(2),  std::chrono::seconds(4),
    std::chrono::seconds(8), std::chrono::seconds(16), std::chrono::seconds(30)};

// The wait before attempt number `attempts` (1 s for 0, then 2, 4, 8, 16, and 30 s from 5 on).
constexpr std::chrono::seconds retry_delay(std::uint32_t attempts) { return kRetryDelays[attempts < 5 ? attempts : 5]; }

}  // namespace dovrin::appcore
