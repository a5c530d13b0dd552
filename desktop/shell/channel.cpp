#include "desktop/shell/channel.h"

namespace dovrin::desktop::shell {

Channel::Channel(std::string window, std::uint32_t id, std::function<void()> wake)
    : window_(std::move(window)), id_(id), wake_(std::move(wake)) {}

std::expected<void, std::string> Channel::send(std::span<const std::uint8_t> message) {
  if (message.size() > kMaxBytes) return std::unexpected(std::string("the message is larger than a channel holds"));
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(std::string("the channel is closed"));
    if (messages_ + 1 > kMaxMessages || bytes_ + message.size() > kMaxBytes)
      return std::unexpected(std::string("the channel is full"));
    // Counted before copying so that two senders cannot both pass the bound.
    ++messages_;
    bytes_ += message.size();
  }
  // Copied outside the lock: a 2 MB message takes a while.
  Pending pending{std::vector<std::uint8_t>(message.begin(), message.end()), message.size()};
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(std::string("the channel is closed"));
    queue_.push_back(std::move(pending));
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  if (wake) wake_();
  return {};
}

std::vector<Channel::Pending> Channel::take() {
  std::lock_guard lock(mutex_);
  wake_pending_ = false;
  std::vector<Pending> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

void Channel::delivered(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (messages_ > 0) --messages_;
  bytes_ -= std::min(bytes_, bytes);
}

void Channel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

bool Channel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace dovrin::desktop::shell
