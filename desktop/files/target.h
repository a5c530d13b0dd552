#pragma once
// Where chat files and avatar photos are fetched from: the connected voice session's transfer address
// and media session id. Written by the core loop every tick, read by the URI-scheme threads.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace dovrin::desktop::files {

struct TargetValue {
  std::string server;         // the peer address of the voice session's control connection
  std::uint32_t session = 0;  // the media session id the server gave
  bool operator==(const TargetValue&) const = default;
};

class Target {
 public:
  void set(std::optional<TargetValue> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<TargetValue> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<TargetValue> value_;
};

}  // namespace dovrin::desktop::files
