/*
 * Wraps POSIX socket calls so that failures come back as IoError values and descriptors close with
 * their owner. An address goes into connect_tcp, which yields a blocking Socket; the time-outs set
 * on it then bound each single read or write, and an expired one surfaces as timed_out.
 * BufferedReader owns a socket and hands out its buffered bytes before it reads more. Once it is
 * in use, all reading of that connection must go through it, or bytes it already holds would be
 * missed.
 */
#include "client/net/socket.h"

#include "runtime/try.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace dovrin::net {

std::string IoError::describe(std::error_code code) {
  // Compared as a condition, so the system's own ETIMEDOUT and the timed_out code made in this
  // layer get the same text.
  if (code == std::errc::timed_out) return "timed out";
  return code.message();
}

IoError IoError::last() {
  // Copied at once, because later calls may change errno.
  const int e = errno;
  // A blocking socket with a time-out reports an expired time-out as EAGAIN.
  if (e == EAGAIN || e == EWOULDBLOCK) return IoError(std::make_error_code(std::errc::timed_out));
  return IoError(std::error_code(e, std::system_category()));
}

// --- SocketAddr ---

std::optional<SocketAddr> SocketAddr::from_sockaddr(const sockaddr* addr, socklen_t len) {
  SocketAddr out;
  // The length must cover the family's whole structure, so a truncated address is refused and not
  // copied with fields missing.
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    out.len_ = sizeof(sockaddr_in);
  } else if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    out.len_ = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  // Copies the structure's size, not len: surplus bytes are dropped and the copy always fits
  // storage_.
  std::memcpy(&out.storage_, addr, out.len_);
  return out;
}

// Splits off the port and leaves the host to inet_pton, which takes numeric addresses only, so
// host names are refused. "[::1]:4000" is cut at "]:" into "::1" and "4000", which keeps the
// colons inside the address out of the search.
std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
  std::string host;
  std::string_view port_text;
  bool v6 = false;
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    v6 = true;
  } else {
    // An IPv6 address without brackets also lands here and fails the IPv4 parse below: "::1:4000"
    // gives the host "::1".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  std::uint16_t port = 0;
  // The 16-bit target makes from_chars refuse 65536 and above, and the check of end refuses
  // trailing text such as "4000x".
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty()) return std::nullopt;

  SocketAddr out;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    if (inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1) return std::nullopt;
    std::memcpy(&out.storage_, &a, sizeof a);
    out.len_ = sizeof a;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return std::nullopt;
    std::memcpy(&out.storage_, &a, sizeof a);
    out.len_ = sizeof a;
  }
  return out;
}

// An address without a family comes back unchanged.
SocketAddr SocketAddr::with_port(std::uint16_t port) const {
  SocketAddr out = *this;
  if (family() == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&out.storage_)->sin_port = htons(port);
  } else if (family() == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out.storage_);
    a->sin6_port = htons(port);
    a->sin6_flowinfo = 0;
    a->sin6_scope_id = 0;
  }
  return out;
}

// The structures hold the port in network byte order, hence ntohs; an address without a family
// answers 0.
std::uint16_t SocketAddr::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

std::string SocketAddr::to_string() const {
  // Sized for the longest IPv6 text, which leaves room for IPv4 too.
  char host[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(port());
  }
  if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(port());
  }
  return "(no address)";
}

// --- Socket ---

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves other at -1, so its destructor does not close the descriptor that now belongs here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Socket, IoError> Socket::duplicate() const {
  // Both descriptors refer to one connection: a shutdown through either ends it for both, but each
  // must be closed by its own Socket. The CLOEXEC form keeps the new one from leaking into
  // programs started later.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(IoError::last());
  return Socket(fd);
}

namespace {

// Without a timeout tv stays zero, which means waiting without limit. 1,500 ms becomes 1,500,000
// microseconds, split into 1 s and 500,000 microseconds.
std::expected<void, IoError> set_timeout(int fd, int option, std::optional<std::chrono::milliseconds> timeout) {
  timeval tv{};
  if (timeout) {
    // Zero would mean "no time-out" to the system: keep at least one microsecond.
    const auto us = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(*timeout).count());
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  }
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return std::unexpected(IoError::last());
  return {};
}

}  // namespace

std::expected<void, IoError> Socket::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) const {
  return set_timeout(fd_, SO_RCVTIMEO, timeout);
}

std::expected<void, IoError> Socket::set_write_timeout(std::optional<std::chrono::milliseconds> timeout) const {
  return set_timeout(fd_, SO_SNDTIMEO, timeout);
}

std::expected<void, IoError> Socket::set_nodelay(bool on) const {
  const int value = on ? 1 : 0;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return std::unexpected(IoError::last());
  return {};
}

namespace {

// The address that getpeername or getsockname reports for `fd`.
template <typename Getter>
std::expected<SocketAddr, IoError> address_of(int fd, Getter getter) {
  // Large enough for an address of any family, so the system does not have to truncate it.
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  if (getter(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return std::unexpected(IoError::last());
  auto addr = SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&storage), len);
  if (!addr) return std::unexpected(IoError(std::make_error_code(std::errc::address_family_not_supported)));
  return *addr;
}

}  // namespace

std::expected<SocketAddr, IoError> Socket::peer_addr() const { return address_of(fd_, ::getpeername); }

std::expected<SocketAddr, IoError> Socket::local_addr() const { return address_of(fd_, ::getsockname); }

void Socket::shutdown_both() const {
  // Acts on the connection and not just on this descriptor, so a thread blocked reading a
  // duplicate wakes up. The descriptor stays open, and its number cannot be reused, until its
  // owner closes it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// One send may take only part of the bytes, so the loop goes on with the rest, and the write
// time-out applies to each send, not to the whole. After a failure an unknown part may already be
// on its way, so the same bytes cannot simply be sent again on this connection.
std::expected<void, IoError> Socket::write_all(std::span<const std::uint8_t> bytes) const {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a write to a closed connection fails with EPIPE, one of the codes
    // NetError::peer_ended looks for.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, IoError> Socket::write_all(std::string_view bytes) const {
  return write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An empty out also answers 0, which looks like the end of the stream, so callers must offer at
// least one byte. BufferedReader therefore never has a buffer of size 0.
std::expected<std::size_t, IoError> Socket::read_some(std::span<std::uint8_t> out) const {
  for (;;) {
    const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::last());
  }
}

std::expected<Socket, IoError> connect_tcp(const SocketAddr& addr, std::chrono::milliseconds timeout) {
  // Non-blocking during the connect only, so that poll can bound the wait.
  Socket socket(::socket(addr.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::unexpected(IoError::last());
  if (::connect(socket.fd(), addr.raw(), addr.raw_len()) != 0) {
    // EINPROGRESS means the attempt goes on in the background. Other codes are passed on as they
    // are, since IoError::last would turn EAGAIN, which is no expired wait here, into a time-out.
    if (errno != EINPROGRESS) return std::unexpected(IoError(std::error_code(errno, std::system_category())));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Worked out anew on each round, so that interrupted polls do not lengthen the total wait.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Less than a whole millisecond rounds down to 0 and counts as expired. A negative value
      // must not reach poll, which would wait without limit.
      if (left.count() <= 0) return std::unexpected(IoError(std::make_error_code(std::errc::timed_out)));
      pollfd p{socket.fd(), POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected(IoError::last());
      if (ready == 0) return std::unexpected(IoError(std::make_error_code(std::errc::timed_out)));
      break;
    }
    // Writable only means that the attempt is over; SO_ERROR says whether it succeeded (0) or why
    // it failed, for example because the connection was refused.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return std::unexpected(IoError::last());
    if (error != 0) return std::unexpected(IoError(std::error_code(error, std::system_category())));
  }
  // Back to blocking mode: the read and write time-outs need it, and so does IoError::last, which
  // takes EAGAIN for an expired time-out.
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(IoError::last());
  return socket;
}

// --- BufferedReader ---

BufferedReader::BufferedReader(Socket socket, std::size_t capacity)
    : socket_(std::move(socket)), buffer_(capacity == 0 ? 1 : capacity) {}

// Bytes after the newline stay buffered for the next call. With a limit of 5, "abcdefg\n" gives
// "abcde" first and "fg\n" on the next call, so a caller tells a cut line by its missing newline.
std::expected<std::size_t, IoError> BufferedReader::read_until_newline(std::string& line, std::size_t limit) {
  std::size_t appended = 0;
  while (appended < limit) {
    // The bytes from start_ up to end_ have arrived but are not handed out yet. Refilling only
    // when there are none keeps unread bytes from being overwritten.
    if (start_ == end_) {
      auto n = TRY(socket_.read_some(buffer_));
      if (n == 0) break;  // end of stream
      start_ = 0;
      end_ = n;
    }
    // The search stops at the limit, so a newline beyond it is left for the next call.
    const std::size_t available = std::min(end_ - start_, limit - appended);
    const auto* begin = buffer_.data() + start_;
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', available));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - begin) + 1 : available;
    line.append(reinterpret_cast<const char*>(begin), take);
    start_ += take;
    appended += take;
    if (newline) break;
  }
  return appended;
}

std::expected<std::size_t, IoError> BufferedReader::read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  // Only an empty buffer may be refilled or bypassed; otherwise newer bytes would overtake those
  // left over from an earlier line.
  if (start_ == end_) {
    // Large reads bypass the buffer.
    if (out.size() >= buffer_.size()) return socket_.read_some(out);
    auto n = TRY(socket_.read_some(buffer_));
    start_ = 0;
    end_ = n;
  }
  // Answers what is at hand without waiting for more: with 100 bytes buffered and room for 4,096,
  // the result is 100.
  const std::size_t take = std::min(out.size(), end_ - start_);
  std::memcpy(out.data(), buffer_.data() + start_, take);
  start_ += take;
  return take;
}

std::expected<void, IoError> BufferedReader::read_exact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    auto n = TRY(read(out));
    // out is not empty here, so 0 can only be the end of the stream. The part of out already
    // filled stays filled.
    if (n == 0)
      return std::unexpected(IoError(std::make_error_code(std::errc::connection_aborted), "unexpected end of stream"));
    out = out.subspan(n);
  }
  return {};
}

}  // namespace dovrin::net
