#pragma once
// An ordered binary channel into one window's page. The page made it (its id comes with a command);
// the native side sends on it from any thread; the shell delivers the messages in the order sent.
//
//   auto ch = shell.channel(call.window, id);     // on the main thread, in a command
//   ch.value()->send(bytes);                      // later, from any thread
//
// The queue is bounded: at most 64 messages or 8 MiB wait to reach the page (counted until the page
// has taken each one). A send beyond that, or after the window has closed, fails with a text and the
// message is dropped; messages already queued are unaffected.
//
// Each message is copied once, by the sender, into shared memory that the page's process reads from
// directly. The buffers come back with delivered() and serve later messages, so a steady stream of
// frames reuses the same few pages instead of mapping new ones each time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/message_channel.h"
#include "desktop/shell/shared_buffer.h"

namespace dovrin::desktop::shell {

class Channel final : public MessageChannel {
 public:
  static constexpr std::size_t kMaxMessages = 64;
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

  // `wake` asks the owner to call take() on its thread soon; it is called from send when the queue was
  // idle, at most once until the next take().
  Channel(std::string window, std::uint32_t id, std::function<void()> wake);

  const std::string& window() const { return window_; }
  std::uint32_t id() const { return id_; }

  // Queues one message. Fails with "the channel is closed", "the channel is full", "the message is
  // larger than a channel holds", or the system's reason when no shared memory can be had. Any thread.
  std::expected<void, std::string> send(std::span<const std::uint8_t> message) override;

  // --- the owner's thread ---
  // One queued message: its bytes, as sent, at the start of `buffer`.
  struct Pending {
    SharedBuffer buffer;
    std::size_t bytes = 0;
    std::span<const std::uint8_t> data() const { return buffer.data().first(bytes); }
  };
  // Takes every queued message in order; they stay counted against the bounds until delivered().
  std::vector<Pending> take();
  // One taken message has reached the page (or is given up); its buffer may carry a later one.
  void delivered(Pending message);

  // Spare buffers kept for later messages: at most this many, and this many bytes in all.
  static constexpr std::size_t kMaxSpares = 4;
  static constexpr std::size_t kMaxSpareBytes = std::size_t{4} << 20;
  // The window is gone: queued messages are dropped and every later send fails.
  void close();
  bool closed() const;

 private:
  const std::string window_;
  const std::uint32_t id_;
  const std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<Pending> queue_;
  std::vector<SharedBuffer> spares_;
  std::size_t messages_ = 0;  // queued and in flight
  std::size_t bytes_ = 0;     // queued and in flight
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace dovrin::desktop::shell
