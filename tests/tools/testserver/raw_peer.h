#pragma once
// A raw-socket peer of the test server for tests: a control connection that sends exact lines and
// reads what comes back, a UDP socket for media, and a transfer connection.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/control.h"

namespace dovrin::testserver::testing {

class RawControl {
 public:
  explicit RawControl(std::uint16_t port);
  ~RawControl();
  RawControl(const RawControl&) = delete;
  RawControl& operator=(const RawControl&) = delete;

  void send_line(const std::string& line);  // a "\n" is added
  void send(const proto::control::ClientMsg& msg);
  // The next line, or none when nothing came within `wait` or the server closed.
  std::optional<std::string> line(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  // The next decoded server message.
  std::optional<proto::control::ServerMsg> next(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  // Skips messages until one of kind T arrives.
  template <typename T>
  std::optional<T> until(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto m = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (!m) return std::nullopt;
      if (auto* t = std::get_if<T>(&*m)) return *t;
    }
    return std::nullopt;
  }
  // Whether the server has closed the connection (reads what is left first).
  bool closed_by_server(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  // Says Hello and reads the Welcome.
  std::optional<proto::control::server::Welcome> hello(const std::string& name, const std::string& token = "t",
                                                       std::uint8_t version = 12);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string buffer_;
};

class RawUdp {
 public:
  explicit RawUdp(std::uint16_t server_port);
  ~RawUdp();
  void send(const std::vector<std::uint8_t>& bytes);
  // Sends one datagram with this header and payload.
  void send(std::uint8_t kind, std::uint32_t id, std::uint16_t seq, std::uint32_t ts,
            const std::vector<std::uint8_t>& payload);
  std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

 private:
  int fd_ = -1;
};

// One whole transfer: writes the request line, then (after a Ready) `upload`; returns every byte the
// server sent until it closed.
std::string transfer(std::uint16_t port, const std::string& request_line, const std::string& upload = {},
                     std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

}  // namespace dovrin::testserver::testing
