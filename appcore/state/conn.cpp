/*
 * Formats a connection state for logs or display, with the fields of the two states that carry
 * them.
 */
#include "appcore/state/conn.h"

#include <fmt/format.h>

namespace dovrin::appcore {

std::string Conn::text(rt::Instant origin) const {
  if (const auto* c = get_if<Connecting>()) {
    return fmt::format("Connecting {{ retrying: {}, attempts: {} }}", c->retrying, c->attempts);
  }
  if (const auto* w = get_if<Waiting>()) {
    // A point 1.5 s after origin prints as 1500000000; one before it prints negative.
    return fmt::format("Waiting {{ attempts: {}, at_ns: {} }}", w->attempts,
                       std::chrono::duration_cast<std::chrono::nanoseconds>(w->at - origin).count());
  }
  return is<Idle>() ? "Idle" : "Connected";
}

}  // namespace dovrin::appcore
