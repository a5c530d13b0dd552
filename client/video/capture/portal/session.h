#pragma once
// A screen cast the desktop granted: the portal session (closed when this goes) and what it streams.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include "client/video/capture/capture_error.h"
#include "client/video/capture/portal/bus.h"

namespace dovrin::video::capture::portal {

// An owned file descriptor, closed when destroyed unless released.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class Session {
 public:
  Session(std::shared_ptr<Bus> bus, std::string handle, std::chrono::milliseconds within)
      : bus_(std::move(bus)), handle_(std::move(handle)), within_(within) {}
  // Asks the portal to close the session, without waiting.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Bus& bus() const { return *bus_; }
  const std::string& handle() const { return handle_; }
  // How long a call to the portal may take.
  std::chrono::milliseconds within() const { return within_; }

  // A fresh connection to the PipeWire daemon that carries the session's streams.
  std::expected<Fd, CaptureError> open_remote() const;

 private:
  std::shared_ptr<Bus> bus_;
  std::string handle_;
  std::chrono::milliseconds within_;
};

}  // namespace dovrin::video::capture::portal
