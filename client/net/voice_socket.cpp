/*
 * Carries voice datagrams over one connected UDP socket. Creation binds, connects and sets the
 * options before the socket is shared, so later calls need no setup. Each send builds its datagram
 * in a buffer of its own and records the time under a mutex; the keep-alive check reads that time
 * and goes through the same send. Receiving parses what arrives in the caller's buffer and works
 * out from the kernel's time stamp how long the datagram was queued.
 */
#include "client/net/voice_socket.h"

#include "runtime/try.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace dovrin::net {

std::expected<std::shared_ptr<VoiceSocket>, NetError> VoiceSocket::create(const SocketAddr& target,
                                                                          std::uint32_t session_id,
                                                                          const rt::Clock& clock) {
  const auto fail = [] { return std::unexpected(NetError::io(IoError::last())); };
  Socket socket(::socket(target.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail();
  if (target.family() == AF_INET6) {
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    // The port stays 0, so the kernel picks a free one.
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return fail();
  } else {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return fail();
  }
  // Connecting a UDP socket exchanges no packets: it fixes the peer, so sends need no address and
  // the kernel drops datagrams from other senders.
  if (::connect(socket.fd(), target.raw(), target.raw_len()) != 0) return fail();
  if (auto set = socket.set_read_timeout(kReadTimeout); !set) return std::unexpected(NetError::io(set.error()));
  // Without it (an old kernel) datagrams carry no receive time and count as read on arrival.
  const int on = 1;
  (void)::setsockopt(socket.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return std::make_shared<VoiceSocket>(std::move(socket), session_id, clock);
}

std::expected<void, NetError> VoiceSocket::send(proto::voice::PacketKind kind, std::uint16_t seq, std::uint32_t ts,
                                                std::span<const std::uint8_t> payload) {
  std::array<std::uint8_t, proto::voice::max_datagram> buffer{};
  const proto::voice::Header header{.id = session_id_, .ts = ts, .seq = seq, .kind = kind};
  auto written = header.write(payload, buffer);
  if (!written) return std::unexpected(NetError::encode(written.error().text()));
  for (;;) {
    // A signal can interrupt the call before anything is sent, so EINTR tries again; other errors
    // end the send and leave the last send time untouched.
    const ssize_t sent = ::send(socket_.fd(), buffer.data(), *written, MSG_NOSIGNAL);
    if (sent >= 0) break;
    if (errno != EINTR) return std::unexpected(NetError::io(IoError::last()));
  }
  const rt::Instant now = clock_->now();
  std::lock_guard lock(last_send_mutex_);
  last_send_ = now;
  return {};
}

std::expected<bool, NetError> VoiceSocket::keepalive_if_due(rt::Instant now) {
  // The time is copied and the lock released before sending, because send() takes the same mutex
  // and would deadlock if it were still held.
  std::optional<rt::Instant> last;
  {
    std::lock_guard lock(last_send_mutex_);
    last = last_send_;
  }
  if (last && now - *last < kKeepaliveAfter) return false;
  TRY(send(proto::voice::PacketKind::KeepAlive, 0, 0, {}));
  return true;
}

std::optional<VoiceSocket::Received> VoiceSocket::recv(std::span<std::uint8_t> buffer) {
  ssize_t n;
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
  msghdr message{};
  do {
    // Rebuilt on every try, since recvmsg writes its results into this structure, including the
    // control length that tells it how much room there is.
    message = msghdr{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    n = ::recvmsg(socket_.fd(), &message, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;  // the read time-out
    const IoError error(std::error_code(errno, std::system_category()));
    std::lock_guard lock(receive_log_mutex_);
    receive_log_.note("recv error", error.text);
    return std::nullopt;
  }
  auto datagram = proto::voice::parse(buffer.first(static_cast<std::size_t>(n)));
  if (!datagram) {
    std::lock_guard lock(receive_log_mutex_);
    receive_log_.note("malformed voice datagram", datagram.error().text());
    return std::nullopt;
  }
  return Received{datagram->header, datagram->payload, waited_since(message)};
}

std::chrono::nanoseconds VoiceSocket::queue_wait(const timespec& received, const timespec& read) {
  // The nanosecond part may be negative and still add up: received at 10 s 900,000,000 ns and read
  // at 11 s 100,000,000 ns gives 1 s - 800 ms = 200 ms.
  const auto waited =
      std::chrono::seconds(read.tv_sec - received.tv_sec) + std::chrono::nanoseconds(read.tv_nsec - received.tv_nsec);
  if (waited < std::chrono::nanoseconds(0) || waited > kLongestWait) return std::chrono::nanoseconds(0);
  return waited;
}

std::chrono::nanoseconds VoiceSocket::waited_since(const msghdr& message) {
  auto& m = const_cast<msghdr&>(message);  // the macros take non-const pointers and change nothing
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec at{};
    // Copied out because the control data is not guaranteed to be aligned for a timespec.
    std::memcpy(&at, CMSG_DATA(c), sizeof at);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return queue_wait(at, now);
  }
  return std::chrono::nanoseconds(0);
}

}  // namespace dovrin::net
