#pragma once
// Scripted peers on 127.0.0.1 for the transport tests: a TCP listener that runs a script on the one
// connection it accepts, a UDP socket that plays the server's media port, and counters of this
// process's threads and descriptors to show that nothing is left behind.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/net/socket.h"
#include "runtime/thread.h"

namespace dovrin::net::testing {

// Listens on 127.0.0.1 (a free port) and runs `script` on the first accepted connection, on a thread
// of its own. The destructor waits for the script to end.
class TcpPeer {
 public:
  using Script = std::function<void(Socket&)>;

  explicit TcpPeer(Script script) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_.fd(), 4), 0);
    addr_ = *listener_.local_addr();
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 10'000) != 1) return;  // nobody came
      Socket conn(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.valid()) script(conn);
    });
  }
  ~TcpPeer() { thread_.join(); }

  const SocketAddr& addr() const { return addr_; }

 private:
  Socket listener_;
  SocketAddr addr_;
  std::thread thread_;
};

// Reads one line (with its newline) from a raw socket, byte by byte; empty at the end of the stream.
inline std::string read_raw_line(const Socket& s) {
  std::string line;
  char c;
  while (::recv(s.fd(), &c, 1, 0) == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

// Writes all of `bytes`, ignoring failures (the client may have gone).
inline void write_raw(const Socket& s, std::string_view bytes) { (void)s.write_all(bytes); }

// Waits until the client closes its side (recv answers 0 or fails), at most `limit`.
inline void wait_for_close(const Socket& s, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{s.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) == 1 && ::recv(s.fd(), buffer, sizeof buffer, 0) <= 0) return;
  }
}

// Ends the peer's sending side (the client reads to the end of the stream), then drains until the
// client closes. Closing with unread bytes instead would reset the connection and could discard what
// the client had not read yet.
inline void finish(const Socket& s) {
  ::shutdown(s.fd(), SHUT_WR);
  wait_for_close(s);
}

// A server that reads the request line and then never answers.
inline void stall(Socket& s) {
  read_raw_line(s);
  wait_for_close(s);
}

// `message` equals `text`, or begins with it when `prefix` (for texts that end in a rendering).
inline void expect_message(const std::string& message, const std::string& text, bool prefix) {
  if (prefix) {
    EXPECT_TRUE(message.starts_with(text)) << message;
  } else {
    EXPECT_EQ(message, text);
  }
}

inline std::size_t fd_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The process's threads and descriptors at construction; `expect_same` checks that they are back to
// that (threads may take a moment to end after their handles are gone).
class ResourceSnapshot {
 public:
  ResourceSnapshot() : threads_(rt::process_thread_count()), fds_(fd_count()) {}

  void expect_same() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline &&
           (rt::process_thread_count() != threads_ || fd_count() != fds_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(rt::process_thread_count(), threads_) << "threads left behind";
    EXPECT_EQ(fd_count(), fds_) << "descriptors left behind";
  }

 private:
  std::size_t threads_;
  std::size_t fds_;
};

// An address on 127.0.0.1 where nothing listens (a port that was just free).
inline SocketAddr unused_port() {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  return *s.local_addr();
}

}  // namespace dovrin::net::testing
