#include "client/net/voice_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "peer.h"
#include "runtime/log.h"

namespace dovrin::net {
namespace {

using namespace std::chrono_literals;
using proto::voice::PacketKind;

// The server's media port: a UDP socket on 127.0.0.1 that learns the client's address from its
// first datagram.
class MediaPeer {
 public:
  MediaPeer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    addr_ = *socket_.local_addr();
  }

  const SocketAddr& addr() const { return addr_; }

  // The next datagram (empty after 2 s without one).
  std::vector<std::uint8_t> receive() {
    pollfd p{socket_.fd(), POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return {};
    std::vector<std::uint8_t> buffer(2048);
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return {};
    client_ = *SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&from), len);
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

  // Sends raw bytes to the client last heard from.
  void send(std::span<const std::uint8_t> bytes) {
    ASSERT_EQ(::sendto(socket_.fd(), bytes.data(), bytes.size(), 0, client_.raw(), client_.raw_len()),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  Socket socket_;
  SocketAddr addr_;
  SocketAddr client_;
};

// A client socket that the peer has heard from, so that the peer can send to it.
struct Connected {
  MediaPeer peer;
  rt::ManualClock clock;
  std::shared_ptr<VoiceSocket> socket;

  Connected() {
    auto created = VoiceSocket::create(peer.addr(), 1, clock);
    if (!created) throw std::runtime_error(created.error().message());
    socket = *created;
    EXPECT_TRUE(socket->keepalive_if_due(clock.now()));
    peer.receive();
  }
};

std::vector<std::uint8_t> datagram(std::uint8_t version, std::uint8_t kind, std::size_t payload) {
  std::vector<std::uint8_t> d(12 + payload, 0xAB);
  d[0] = version;
  d[1] = kind;
  const std::uint8_t id_seq_ts[] = {0, 0, 0, 7, 0x12, 0x34, 0, 0, 0x03, 0xC0};
  std::copy(std::begin(id_seq_ts), std::end(id_seq_ts), d.begin() + 2);
  return d;
}

TEST(VoiceSocket, StampsTheSessionIdAndSendsUpToTheLargestPayload) {
  MediaPeer peer;
  auto socket = VoiceSocket::create(peer.addr(), 0xDEADBEEF);
  ASSERT_TRUE(socket) << socket.error().message();
  const std::vector<std::uint8_t> payload(1188, 0x5A);
  ASSERT_TRUE((*socket)->send(PacketKind::Audio, 0x0102, 0x0A0B0C0D, payload));
  const auto got = peer.receive();
  ASSERT_EQ(got.size(), 1200u);
  const std::vector<std::uint8_t> header(got.begin(), got.begin() + 12);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{1, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin() + 12));

  const std::vector<std::uint8_t> too_big(1189, 0);
  auto refused = (*socket)->send(PacketKind::Audio, 0, 0, too_big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), NetError::Kind::Encode);
  EXPECT_EQ(refused.error().message(), "payload too large: 1189 bytes (max 1188)");
}

// Due at once on a new socket; then 5 s after the last successful send of any kind.
TEST(VoiceSocket, KeepaliveIsDueOnlyAfterFiveQuietSeconds) {
  MediaPeer peer;
  rt::ManualClock clock;
  auto created = VoiceSocket::create(peer.addr(), 9, clock);
  ASSERT_TRUE(created);
  VoiceSocket& socket = **created;
  const rt::Instant t0 = clock.now();

  EXPECT_EQ(socket.keepalive_if_due(t0), true);
  EXPECT_EQ(peer.receive(), (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(socket.keepalive_if_due(t0 + 4900ms), false);
  EXPECT_EQ(socket.keepalive_if_due(t0 + 5s), true);
  peer.receive();

  clock.set(t0 + 9s);  // a voice datagram at 9 s postpones the next keep-alive to 14 s
  const std::uint8_t opus[] = {0xF8, 0xFF, 0xFE};
  ASSERT_TRUE(socket.send(PacketKind::Audio, 1, 960, opus));
  peer.receive();
  EXPECT_EQ(socket.keepalive_if_due(t0 + 10s), false);
  EXPECT_EQ(socket.keepalive_if_due(t0 + 13999ms), false);
  EXPECT_EQ(socket.keepalive_if_due(t0 + 14s), true);
}

TEST(VoiceSocket, ReceivesValidDatagramsAndNotesMalformedOnes) {
  log::CaptureSink capture;
  Connected c;
  MediaPeer& peer = c.peer;
  rt::ManualClock& clock = c.clock;
  VoiceSocket& socket = *c.socket;

  std::vector<std::uint8_t> buffer(VoiceSocket::kReceiveBuffer);
  // Nothing arrives: the read time-out passes silently.
  EXPECT_FALSE(socket.recv(buffer));
  EXPECT_TRUE(capture.with_message("dropped").empty());

  peer.send(datagram(1, 0, 1188));  // the longest valid datagram
  auto got = socket.recv(buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header.id, 7u);
  EXPECT_EQ(got->header.seq, 0x1234);
  EXPECT_EQ(got->header.ts, 0x3C0u);
  EXPECT_EQ(got->header.kind, PacketKind::Audio);
  EXPECT_EQ(got->payload.size(), 1188u);
  EXPECT_EQ(got->payload.data(), buffer.data() + 12);

  peer.send(datagram(1, 1, 5));  // a keep-alive's payload is empty whatever follows
  got = socket.recv(buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header.kind, PacketKind::KeepAlive);
  EXPECT_TRUE(got->payload.empty());

  // Malformed datagrams: each gives nothing; the first is reported, the rest within the second counted.
  for (const auto& bad : {datagram(1, 0, 1189), datagram(2, 0, 4), datagram(1, 4, 4), datagram(1, 0, 0),
                          datagram(1, 3, 0), std::vector<std::uint8_t>(11, 1)}) {
    peer.send(bad);
    EXPECT_FALSE(socket.recv(buffer));
  }
  clock.advance(1s);
  peer.send(datagram(1, 2, 0));
  EXPECT_FALSE(socket.recv(buffer));

  const auto reports = capture.with_message("dropped");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].field("what"), "malformed voice datagram");
  EXPECT_EQ(reports[0].field("detail"), "packet too long: 1201 bytes");
  EXPECT_EQ(reports[0].field("suppressed"), "0");
  EXPECT_EQ(reports[1].field("detail"), "video packet without payload");
  EXPECT_EQ(reports[1].field("suppressed"), "5");
}

// A datagram read late says how long it lay in the queue: at least the time the reader stayed away,
// at most the time since it was sent. The system switches its receive times on a moment after the
// first socket asks for them, and stamps datagrams with the read instant until then: the test sends
// until one carries a time of its own.
TEST(VoiceSocket, ADatagramReadLateTellsHowLongItWaited) {
  Connected c;
  std::vector<std::uint8_t> buffer(VoiceSocket::kReceiveBuffer);
  std::optional<VoiceSocket::Received> got;
  std::chrono::steady_clock::duration since_sent{};
  for (int attempt = 0; attempt < 100 && !(got && got->waited >= 30ms); ++attempt) {
    const auto sent = std::chrono::steady_clock::now();
    c.peer.send(datagram(1, 0, 40));
    std::this_thread::sleep_for(30ms);  // the reader is elsewhere
    got = c.socket->recv(buffer);
    since_sent = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(got);
  }
  EXPECT_GE(got->waited, 30ms);
  EXPECT_LE(got->waited, since_sent);
}

// The wait between the kernel's receive time and the read, both on the wall clock; a wall clock
// stepped in between (a receive time after the read, or one implausibly far back) counts as no wait.
TEST(VoiceSocket, QueueWaitIsTheWallClockDistanceUnlessTheClockWasStepped) {
  struct Case {
    timespec received;
    timespec read;
    std::chrono::nanoseconds wait;
  };
  const Case cases[] = {
      {{100, 900'000'000}, {101, 100'000'000}, 200ms},  // across a second's boundary
      {{100, 0}, {100, 0}, 0ns},
      {{100, 0}, {101, 0}, 1s},             // the longest wait reported
      {{100, 0}, {101, 1}, 0ns},            // longer: a step forward
      {{100, 500'000'000}, {100, 0}, 0ns},  // the receive time after the read: a step back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VoiceSocket::queue_wait(c.received, c.read), c.wait)
        << c.received.tv_sec << "." << c.received.tv_nsec << " read at " << c.read.tv_sec << "." << c.read.tv_nsec;
  }
}

// A refused port (ICMP unreachable on loopback) shows up as a receive error, noted once.
TEST(VoiceSocket, UnreachablePortIsARecvErrorNote) {
  log::CaptureSink capture;
  const testing::ResourceSnapshot before;
  {
    SocketAddr nowhere;
    {
      MediaPeer gone;
      nowhere = gone.addr();
    }
    auto socket = VoiceSocket::create(nowhere, 1);
    ASSERT_TRUE(socket);
    ASSERT_TRUE((*socket)->keepalive_if_due(rt::system_clock().now()));
    std::vector<std::uint8_t> buffer(VoiceSocket::kReceiveBuffer);
    EXPECT_FALSE((*socket)->recv(buffer));
    const auto reports = capture.with_message("dropped");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].field("what"), "recv error");
    EXPECT_EQ(reports[0].field("detail"), "Connection refused");
  }
  before.expect_same();
}

TEST(VoiceSocket, WorksOverIpv6) {
  Socket server(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (::bind(server.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) GTEST_SKIP() << "no IPv6 loopback";
  auto socket = VoiceSocket::create(*server.local_addr(), 3);
  ASSERT_TRUE(socket) << socket.error().message();
  ASSERT_TRUE((*socket)->keepalive_if_due(rt::system_clock().now()));
  std::uint8_t buffer[64];
  ASSERT_TRUE(server.set_read_timeout(2s));
  EXPECT_EQ(::recv(server.fd(), buffer, sizeof buffer, 0), 12);
}

}  // namespace
}  // namespace dovrin::net
