/*
 * Keeps the one waiting callback and hands it the picker's answer; taking it out of the slot is
 * what limits it to a single call.
 */
#include "client/video/capture/picker.h"

#include <mutex>
#include <optional>
#include <utility>

#include "client/video/capture/system.h"
#include "runtime/log.h"

namespace dovrin::video::capture {

namespace {

struct Pending {
  std::mutex mutex;
  std::optional<PickCallback> callback;
};

Pending& pending() {
  static Pending slot;
  return slot;
}

// Only the exchange happens under the lock; the caller runs the old callback unlocked, so that it
// may call `pick` or `answer` itself without a deadlock.
std::optional<PickCallback> swap_slot(std::optional<PickCallback> next) {
  Pending& slot = pending();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.callback, std::move(next));
}

}  // namespace

void pick(System& system, PickCallback callback) {
  if (auto older = swap_slot(std::move(callback))) (*older)(Cancelled{});
  // Shown last: the new callback is already in the slot, so even an immediate answer finds it.
  system.present_picker();
}

void pick(PickCallback callback) { pick(system(), std::move(callback)); }

bool answer(PickAnswer answer) {
  auto waiting = swap_slot(std::nullopt);
  if (!waiting) {
    if (std::holds_alternative<Target>(answer))
      log::warn("client::video::capture", "the share picker answered, but no share waits for it");
    return false;
  }
  (*waiting)(std::move(answer));
  return true;
}

}  // namespace dovrin::video::capture
