#pragma once
// Thin RAII layer over POSIX sockets: addresses, TCP connections with time-outs, duplicated handles,
// whole writes that never raise SIGPIPE, and a buffered line reader with a length limit.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace dovrin::net {

// A system I/O failure with the text shown to people. The text is the system's message for the code
// unless a more precise one was given.
struct IoError {
  std::error_code code;
  std::string text;

  IoError() = default;
  explicit IoError(std::error_code c) : code(c), text(describe(c)) {}
  IoError(std::error_code c, std::string t) : code(c), text(std::move(t)) {}

  // The message of `code`, with time-outs said plainly ("timed out").
  static std::string describe(std::error_code code);
  // The failure of the last system call (errno), with EAGAIN on a blocking socket read as a time-out.
  static IoError last();
};

// An IPv4 or IPv6 address with a port.
class SocketAddr {
 public:
  SocketAddr() = default;
  // From a system address (AF_INET or AF_INET6); nothing for other families.
  static std::optional<SocketAddr> from_sockaddr(const sockaddr* addr, socklen_t len);
  // From numeric text: "127.0.0.1:4000" or "[::1]:4000".
  static std::optional<SocketAddr> parse(std::string_view text);
  // The same IP address with another port (IPv6 flow information and scope id set to 0).
  SocketAddr with_port(std::uint16_t port) const;

  int family() const { return storage_.ss_family; }
  std::uint16_t port() const;
  const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t raw_len() const { return len_; }
  // "127.0.0.1:4000" or "[::1]:4000".
  std::string to_string() const;

 private:
  sockaddr_storage storage_{};
  socklen_t len_ = 0;
};

// An owned socket descriptor (closed on destruction).
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // A second descriptor on the same socket.
  std::expected<Socket, IoError> duplicate() const;
  // Read time-out (none: wait without limit); applies to every handle on the socket.
  std::expected<void, IoError> set_read_timeout(std::optional<std::chrono::milliseconds> timeout) const;
  // Write time-out (none: wait without limit).
  std::expected<void, IoError> set_write_timeout(std::optional<std::chrono::milliseconds> timeout) const;
  std::expected<void, IoError> set_nodelay(bool on) const;
  // The connected peer's address.
  std::expected<SocketAddr, IoError> peer_addr() const;
  // The local address.
  std::expected<SocketAddr, IoError> local_addr() const;
  // Shuts the connection down in both directions; failures are ignored.
  void shutdown_both() const;
  // Writes all of `bytes` (never raises SIGPIPE).
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) const;
  std::expected<void, IoError> write_all(std::string_view bytes) const;
  // Reads what is there (waiting up to the read time-out); 0 at the end of the stream.
  std::expected<std::size_t, IoError> read_some(std::span<std::uint8_t> out) const;

 private:
  int fd_ = -1;
};

// Opens a TCP connection to `addr`, giving up after `timeout`.
std::expected<Socket, IoError> connect_tcp(const SocketAddr& addr, std::chrono::milliseconds timeout);

// Reads a socket through a buffer of fixed size.
class BufferedReader {
 public:
  explicit BufferedReader(Socket socket, std::size_t capacity = 8192);

  const Socket& socket() const { return socket_; }

  // Appends bytes to `line` up to and including the next '\n', but at most `limit` bytes; stops early at
  // the end of the stream. Answers the number of bytes appended (0: end of stream). On a failure the
  // bytes read so far stay in `line`.
  std::expected<std::size_t, IoError> read_until_newline(std::string& line, std::size_t limit);
  // Reads up to out.size() bytes, first from the buffer, else with one read of the socket.
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);
  // Fills `out` completely; the end of the stream before that is an error ("unexpected end of stream").
  std::expected<void, IoError> read_exact(std::span<std::uint8_t> out);

 private:
  Socket socket_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace dovrin::net
