#pragma once
// The rate-limited failure log for failures that can repeat with every packet or frame.
//
// The first failure is logged at once; after that at most one record per second, carrying the number
// of failures swallowed since the previous record. Each owner (a thread or an object) keeps exactly
// one log and notes every one of its sites in it, so the budget and the count cover all of them. A log
// is not thread-safe by itself: use it from its owner's thread or behind the owner's mutex.
//
// Records: WARN, target "client::drop_log", message "dropped", fields `what` (the site),
// `detail` (the failure's text) and `suppressed` (failures swallowed since the previous record).

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "runtime/clock.h"

namespace dovrin {

class DropLog {
 public:
  // A log that reads time from `clock`, which must outlive it (the default is the real clock).
  explicit DropLog(const rt::Clock& clock = rt::system_clock()) : clock_(&clock) {}

  // Notes one failure at the site `what` with the failure's text `detail`: logs it when this is the
  // first failure or at least one second has passed since the last record, else counts it.
  void note(std::string_view what, std::string_view detail);
  // As above with a system error's message as the detail.
  void note(std::string_view what, const std::error_code& error) { note(what, error.message()); }
  // As above with an error value's own text: its `message()` or, failing that, its `text()`.
  template <typename E>
  requires requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string_view>;
  }
  void note(std::string_view what, const E& error) { note(what, std::string_view(error.message())); }
  template <typename E>
  requires(!requires(const E& e) { e.message(); }) && requires(const E& e) {
    { e.text() } -> std::convertible_to<std::string_view>;
  }
  void note(std::string_view what, const E& error) { note(what, std::string_view(error.text())); }

  // Failures swallowed since the last record.
  std::uint64_t suppressed() const { return suppressed_; }

 private:
  const rt::Clock* clock_;
  std::uint64_t suppressed_ = 0;
  std::optional<rt::Instant> last_report_;
};

}  // namespace dovrin
