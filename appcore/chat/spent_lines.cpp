/*
 * Lets big batches of chat storage go in small portions: keep queues a whole batch, and free_slice
 * destroys items from the two queues, with held_ tracking the total across both.
 */
#include "appcore/chat/spent_lines.h"

#include <algorithm>
#include <utility>

namespace dovrin::appcore {

namespace {

// Destroys up to `n` items from the back of the oldest batches; returns how many went.
template <typename T>
std::size_t free_from(std::deque<std::vector<T>>& batches, std::size_t n) {
  std::size_t freed = 0;
  while (freed < n && !batches.empty()) {
    auto& oldest = batches.front();
    const std::size_t take = std::min(n - freed, oldest.size());
    // Cutting from the back moves no remaining item, so a slice costs only the items it destroys.
    oldest.erase(oldest.end() - static_cast<std::ptrdiff_t>(take), oldest.end());
    freed += take;
    if (oldest.empty()) batches.pop_front();
  }
  return freed;
}

}  // namespace

void SpentLines::keep(std::vector<proto::control::ChatEntry> entries) {
  if (entries.empty()) return;
  held_ += entries.size();
  entries_.push_back(std::move(entries));
  // Example: 1900 held plus 500 new makes 2400, so 400 go now, page entries before lines.
  if (held_ > kMaxHeld) free_slice(held_ - kMaxHeld);
}

void SpentLines::keep(std::vector<ChatLine> lines) {
  if (lines.empty()) return;
  held_ += lines.size();
  lines_.push_back(std::move(lines));
  if (held_ > kMaxHeld) free_slice(held_ - kMaxHeld);
}

void SpentLines::free_slice(std::size_t n) {
  std::size_t freed = free_from(entries_, n);
  freed += free_from(lines_, n - freed);
  held_ -= freed;
}

}  // namespace dovrin::appcore
