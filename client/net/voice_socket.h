#pragma once
// The media socket of one voice session: a UDP socket connected to the server's media port. Every
// datagram sent carries the session id of the server's welcome; a keep-alive goes out when nothing else
// was sent for 5 s; received datagrams are checked and split into header and payload.
//
// One socket is shared (std::shared_ptr) by the session start, the encoder thread, the video worker
// and the receive thread. Sends may come from several threads at once (each is one system call); only
// one thread receives.

#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "client/drop_log.h"
#include "client/net/net_error.h"
#include "client/net/socket.h"
#include "proto/voice.h"
#include "runtime/clock.h"

namespace dovrin::net {

class VoiceSocket {
 public:
  // Nothing sent for this long makes a keep-alive due.
  static constexpr auto kKeepaliveAfter = std::chrono::seconds(5);
  // How long one receive waits.
  static constexpr auto kReadTimeout = std::chrono::milliseconds(100);
  // A receive buffer one byte longer than the longest valid datagram, so that longer ones are seen.
  static constexpr std::size_t kReceiveBuffer = proto::voice::max_datagram + 1;

  // A received datagram: the header and its payload, which lies in the caller's buffer, and how long
  // it had waited in the socket's queue when it was read (from the kernel's receive time; 0 when the
  // system gives none). A reader that was kept from running meanwhile learns when the datagram came.
  struct Received {
    proto::voice::Header header;
    std::span<const std::uint8_t> payload;
    std::chrono::nanoseconds waited{0};
  };
  // The longest wait `recv` reports: a kernel time further back is taken for a step of the wall
  // clock it is given in, not for a wait.
  static constexpr auto kLongestWait = std::chrono::seconds(1);

  // How long a datagram that the kernel received at `received` had waited when it was read at `read`,
  // both on the wall clock (the only clock the kernel stamps datagrams with). 0 when `received` lies
  // after `read` or more than kLongestWait before it: the wall clock was stepped in between, and the
  // read instant is then the best arrival there is.
  static std::chrono::nanoseconds queue_wait(const timespec& received, const timespec& read);

  // Binds a UDP socket to the unspecified address of the target's family, connects it to `target`,
  // sets the 100 ms read time-out and asks for each datagram's kernel receive time. `clock` (which
  // must outlive the socket) stamps the sends.
  static std::expected<std::shared_ptr<VoiceSocket>, NetError> create(const SocketAddr& target,
                                                                      std::uint32_t session_id,
                                                                      const rt::Clock& clock = rt::system_clock());

  // Sends one datagram {kind, this session's id, seq, ts, payload}. A payload over 1,188 bytes is
  // NetError::Encode; a failed send is NetError::Io and does not count as a send.
  std::expected<void, NetError> send(proto::voice::PacketKind kind, std::uint16_t seq, std::uint32_t ts,
                                     std::span<const std::uint8_t> payload);

  // Sends a keep-alive (kind 1, seq 0, ts 0, no payload) when nothing was sent yet or the last
  // successful send is at least 5 s before `now`. True when one was sent, false when none was due.
  std::expected<bool, NetError> keepalive_if_due(rt::Instant now);

  // Receives one datagram into `buffer` (pass kReceiveBuffer bytes), waiting at most 100 ms. Nothing on
  // a time-out; nothing, with a note in the receive failure log, on another receive error or a
  // malformed datagram.
  std::optional<Received> recv(std::span<std::uint8_t> buffer);

  std::uint32_t session_id() const { return session_id_; }
  // The local address the socket is bound to.
  std::expected<SocketAddr, IoError> local_addr() const { return socket_.local_addr(); }

  VoiceSocket(Socket socket, std::uint32_t session_id, const rt::Clock& clock)
      : socket_(std::move(socket)), session_id_(session_id), clock_(&clock), receive_log_(clock) {}

 private:
  // The wait a received message's kernel receive time tells, as `Received::waited` describes.
  static std::chrono::nanoseconds waited_since(const msghdr& message);

  Socket socket_;
  const std::uint32_t session_id_;
  const rt::Clock* clock_;
  std::mutex last_send_mutex_;
  std::optional<rt::Instant> last_send_;
  std::mutex receive_log_mutex_;
  DropLog receive_log_;
};

}  // namespace dovrin::net
