/*
 * Keeps one entry per person in each channel's list, with a time at which it runs out. Reports
 * renew it, a stop or pruning removes it, and queries skip what has expired, so they are right
 * even between prunings. The user's own notices are throttled separately.
 */
#include "appcore/typing.h"

#include <algorithm>

namespace dovrin::appcore {

void Typing::started(std::uint32_t channel, std::uint32_t person, rt::Instant now) {
  // This may create the list, but an entry always follows, so no empty list stays behind.
  auto& entries = typing_[channel];
  auto it = std::ranges::find(entries, person, &Entry::person);
  if (it != entries.end()) {
    it->expires = now + kExpiry;
  } else {
    entries.push_back({person, now + kExpiry});
  }
}

void Typing::stopped(std::uint32_t channel, std::uint32_t person) {
  auto list = typing_.find(channel);
  if (list == typing_.end()) return;
  std::erase_if(list->second, [&](const Entry& e) { return e.person == person; });
  if (list->second.empty()) typing_.erase(list);
}

void Typing::prune(rt::Instant now) {
  for (auto it = typing_.begin(); it != typing_.end();) {
    // With an expiry of 6 seconds, a report at second 10 is gone at exactly 16, here and in
    // people().
    std::erase_if(it->second, [&](const Entry& e) { return e.expires <= now; });
    it = it->second.empty() ? typing_.erase(it) : std::next(it);
  }
}

std::vector<std::uint32_t> Typing::people(std::uint32_t channel, rt::Instant now) const {
  std::vector<std::uint32_t> out;
  auto list = typing_.find(channel);
  if (list == typing_.end()) return out;
  for (const auto& e : list->second) {
    if (e.expires > now) out.push_back(e.person);
  }
  return out;
}

bool Typing::should_send(std::uint32_t channel, rt::Instant now) {
  if (last_notice_ && last_notice_->channel == channel) {
    // A clock reading earlier than the last notice counts as no time passed.
    rt::Duration since = now > last_notice_->at ? now - last_notice_->at : rt::Duration::zero();
    if (since < kNoticeGap) return false;
  }
  // Recorded only on a yes, so refused attempts do not lengthen the wait: after a notice at second
  // 10, one at 12 is refused and one at 13 goes out.
  last_notice_ = Notice{channel, now};
  return true;
}

void Typing::clear() {
  typing_.clear();
  last_notice_.reset();
}

}  // namespace dovrin::appcore
