#pragma once
// The sending side of a binary message channel into one window's page, as the native side uses it.
// The window shell's channel implements it; the video routing sends frames on it from the video thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace dovrin::desktop {

class MessageChannel {
 public:
  virtual ~MessageChannel() = default;
  // Queues one message for the page without waiting; fails with a short lower-case text (the channel
  // is closed or full). Any thread.
  virtual std::expected<void, std::string> send(std::span<const std::uint8_t> message) = 0;
};

}  // namespace dovrin::desktop
