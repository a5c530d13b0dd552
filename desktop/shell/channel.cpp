/*
 * Passes binary messages from sending threads to the thread that delivers them, within fixed
 * limits. send counts a message, copies it into a shared buffer and queues it; take hands over the
 * whole queue, and delivered ends the count and may keep the buffer for a later send. The mutex
 * guards the queue, the spares, the counts and the flags.
 */
#include "desktop/shell/channel.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace dovrin::desktop::shell {
namespace {

// Whether spare `a` should carry a message of `size` bytes rather than `b`: the smallest that holds
// it, else the largest (it grows the least).
bool preferred(const SharedBuffer& a, const SharedBuffer& b, std::size_t size) {
  const bool a_fits = a.capacity() >= size;
  const bool b_fits = b.capacity() >= size;
  if (a_fits != b_fits) return a_fits;
  // For 100 KiB and spares of 64, 128 and 256 KiB the 128 is chosen; for 300 KiB none fits and the
  // 256 is.
  return a_fits ? a.capacity() < b.capacity() : a.capacity() > b.capacity();
}

}  // namespace

Channel::Channel(std::string window, std::uint32_t id, std::function<void()> wake)
    : window_(std::move(window)), id_(id), wake_(std::move(wake)) {}

std::expected<void, std::string> Channel::send(std::span<const std::uint8_t> message) {
  if (message.size() > kMaxBytes) return std::unexpected(std::string("the message is larger than a channel holds"));
  std::optional<SharedBuffer> buffer;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(std::string("the channel is closed"));
    if (messages_ + 1 > kMaxMessages || bytes_ + message.size() > kMaxBytes)
      return std::unexpected(std::string("the channel is full"));
    // Counted before copying so that two senders cannot both pass the bound.
    ++messages_;
    bytes_ += message.size();
    auto best = std::min_element(spares_.begin(), spares_.end(), [&](const SharedBuffer& a, const SharedBuffer& b) {
      return preferred(a, b, message.size());
    });
    if (best != spares_.end()) {
      buffer.emplace(std::move(*best));
      spares_.erase(best);
    }
  }
  // Copied outside the lock: a 2 MB message takes a while.
  std::expected<void, std::string> ready;
  if (buffer) {
    ready = buffer->reserve(message.size());
  } else if (auto made = SharedBuffer::create(message.size())) {
    buffer.emplace(std::move(*made));
  } else {
    ready = std::unexpected(made.error());
  }
  if (!ready) {
    // Gives back the room counted above, or failed sends would slowly fill the channel.
    std::lock_guard lock(mutex_);
    --messages_;
    bytes_ -= message.size();
    return std::unexpected(ready.error());
  }
  if (!message.empty()) std::memcpy(buffer->data().data(), message.data(), message.size());
  Pending pending{std::move(*buffer), message.size()};
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // close may have run during the copy, and a message queued now would escape its clearing of
    // the queue.
    if (closed_) return std::unexpected(std::string("the channel is closed"));
    queue_.push_back(std::move(pending));
    // Only the first message since the last take asks for a wake. The call itself waits until the
    // lock is released, so that wake_ may use the channel.
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  if (wake) wake_();
  return {};
}

std::vector<Channel::Pending> Channel::take() {
  std::lock_guard lock(mutex_);
  // Reset under the same lock that empties the queue, so the next send is sure to wake the owner
  // again.
  wake_pending_ = false;
  std::vector<Pending> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

void Channel::delivered(Pending message) {
  std::lock_guard lock(mutex_);
  if (messages_ > 0) --messages_;
  bytes_ -= std::min(bytes_, message.bytes);
  if (closed_ || spares_.size() >= kMaxSpares) return;
  // With 3 MiB already spare, a returned buffer of 2 MiB would make 5, over the limit of 4, and is
  // let go.
  std::size_t kept = message.buffer.capacity();
  for (const auto& spare : spares_) kept += spare.capacity();
  if (kept <= kMaxSpareBytes) spares_.push_back(std::move(message.buffer));
}

void Channel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  spares_.clear();
}

bool Channel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace dovrin::desktop::shell
