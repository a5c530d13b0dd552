#include "client/drop_log.h"

#include <chrono>

#include "runtime/log.h"

namespace dovrin {

void DropLog::note(std::string_view what, std::string_view detail) {
  const rt::Instant now = clock_->now();
  // Also counts when the clock seems to run backwards: that is never a second later.
  if (last_report_ && now - *last_report_ < std::chrono::seconds(1)) {
    ++suppressed_;
    return;
  }
  log::warn("client::drop_log", "dropped", {{"what", what}, {"detail", detail}, {"suppressed", suppressed_}});
  last_report_ = now;
  suppressed_ = 0;
}

}  // namespace dovrin
