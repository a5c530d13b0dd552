/*
 * Lets one caller per id do the work while later callers for that id block until its map entry is
 * gone, all under one mutex.
 */
#include "desktop/files/flights.h"

namespace dovrin::desktop::files {

std::optional<Flights::Lead> Flights::lead_or_wait(std::uint64_t id, const std::function<bool()>& needed) {
  std::unique_lock lock(mutex_);
  if (auto it = running_.find(id); it != running_.end()) {
    ++it->second.waiting;
    // Waiters look for the missing entry, so an id led again before they wake keeps them waiting.
    landed_.wait(lock, [&] { return !running_.contains(id); });
    return std::nullopt;
  }
  if (!needed()) return std::nullopt;
  running_.emplace(id, Flight{});
  return Lead(this, id);
}

std::size_t Flights::waiting(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(id);
  return it == running_.end() ? 0 : it->second.waiting;
}

void Flights::land(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(id);
  }
  // One condition variable serves all ids, hence waking everyone to recheck.
  landed_.notify_all();
}

}  // namespace dovrin::desktop::files
