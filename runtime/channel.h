#pragma once
// Multi-producer single-consumer channels, bounded or unbounded.
//
//   auto [tx, rx] = rt::bounded<Msg>(4);     // at most 4 queued messages
//   auto [tx, rx] = rt::unbounded<Msg>();    // never full
//
// A `Sender<T>` is copyable (every copy is one more sender); a `Receiver<T>` is move-only. When the
// last sender is gone, the receiver drains what is queued and then sees `RecvError::Disconnected`; when
// the receiver is gone, every send fails with `SendError::Disconnected` and queued messages are
// destroyed. Blocked calls wake up on either event.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/clock.h"

namespace dovrin::rt {

enum class SendError {
  Full,          // a non-blocking send found a bounded channel full
  Disconnected,  // the receiver is gone; the message was dropped
};

enum class RecvError {
  Empty,         // a non-blocking receive found nothing queued
  Timeout,       // a receive with a time limit found nothing in time
  Disconnected,  // nothing queued and every sender is gone
};

// "channel full", "channel disconnected"; "channel empty", "receive timed out", "channel disconnected".
const char* describe(SendError error);
const char* describe(RecvError error);

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::optional<std::size_t> cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable not_empty;  // receivers wait here
  std::condition_variable not_full;   // blocked senders wait here
  std::deque<T> queue;
  const std::optional<std::size_t> capacity;  // none: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;

  bool full() const { return capacity && queue.size() >= *capacity; }
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // False for a default-constructed, moved-from or closed sender.
  explicit operator bool() const { return state_ != nullptr; }

  // Queues `value`, waiting while a bounded channel is full. Fails only when the receiver is gone.
  std::expected<void, SendError> send(T value) {
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return std::unexpected(SendError::Disconnected);
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  // Queues `value` without waiting: `Full` when a bounded channel has no room, `Disconnected` when the
  // receiver is gone. On failure the value is dropped.
  std::expected<void, SendError> try_send(T value) {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return std::unexpected(SendError::Disconnected);
    if (state_->full()) return std::unexpected(SendError::Full);
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  // True while a bounded channel has no room: a send now would wait (unless the receiver goes).
  bool is_full() const {
    std::lock_guard lock(state_->mutex);
    return state_->full();
  }

  // Messages queued right now.
  std::size_t len() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  // True once the receiver is gone (every later send fails).
  bool is_disconnected() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  // Gives up this sender now (as its destruction would).
  void close() { release(); }

 private:
  void release() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // False for a default-constructed, moved-from or closed receiver.
  explicit operator bool() const { return state_ != nullptr; }

  // Takes the oldest message, waiting as long as needed. `Disconnected` once the channel is empty and
  // every sender is gone.
  std::expected<T, RecvError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Takes the oldest message without waiting: `Empty` or `Disconnected` when there is none.
  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) {
      return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    return take(lock);
  }

  // Takes the oldest message, waiting at most `timeout`: `Timeout` or `Disconnected` when there is none.
  std::expected<T, RecvError> recv_timeout(Duration timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // Like recv_timeout, with an absolute steady-clock deadline.
  std::expected<T, RecvError> recv_until(Instant deadline) {
    std::unique_lock lock(state_->mutex);
    const bool ready =
        state_->not_empty.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!ready) return std::unexpected(RecvError::Timeout);
    return take(lock);
  }

  // Messages queued right now.
  std::size_t len() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  // True once every sender is gone (queued messages may still wait to be taken).
  bool senders_gone() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0;
  }

  // Gives up the receiver now (as its destruction would): queued messages are destroyed and senders
  // see `Disconnected`.
  void close() { release(); }

 private:
  std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    lock.unlock();
    state_->not_full.notify_one();
    return value;
  }

  void release() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->not_full.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` queued messages (at least 1): `send` waits while it is full,
// `try_send` fails with `Full`.
template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(std::move(state))};
}

// A channel without a limit: sends never wait and never find it full.
template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto state = std::make_shared<detail::ChannelState<T>>(std::nullopt);
  return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace dovrin::rt
