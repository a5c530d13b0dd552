// "voice-rx": voice datagrams become packets for the loop, other kinds and oversized voice are dropped
// without a word, and a full packet queue counts what it refuses.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "client/session/playback.h"
#include "client/video/worker/channels.h"
#include "tests/client/net/peer.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;

// The "server": a UDP socket on 127.0.0.1 that the session's media socket is connected to, and
// "voice-rx" on that media socket, started when the test says.
class ReceiveLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto created = net::VoiceSocket::create(*server_.local_addr(), 9);
    ASSERT_TRUE(created);
    socket_ = *created;
    client_ = *socket_->local_addr();
  }
  void TearDown() override {
    running_ = false;
    if (voice_rx_.joinable()) voice_rx_.join();
  }

  void send(proto::voice::PacketKind kind, std::uint16_t seq, std::size_t len) {
    std::vector<std::uint8_t> payload(len, 7);
    std::array<std::uint8_t, 1300> out{};
    auto n = proto::voice::Header{4, 960u * seq, seq, kind}.write(payload, out);
    ASSERT_TRUE(n);
    ASSERT_EQ(::sendto(server_.fd(), out.data(), *n, 0, client_.raw(), client_.raw_len()), static_cast<ssize_t>(*n));
  }
  // Starts "voice-rx" with a packet queue of `queue` entries; its packets come out of `packets_`.
  void start(std::size_t queue, const rt::Clock& clock = rt::system_clock()) {
    auto [tx, rx] = rt::bounded<Packet>(queue);
    packets_ = std::move(rx);
    auto [video, thread] = video::worker::video_channels(socket_, std::make_shared<net::control::Writer>());
    video_thread_.emplace(std::move(thread));
    voice_rx_ = std::thread([this, &clock, tx = std::move(tx), v = std::move(video)]() mutable {
      receive_loop(*socket_, std::move(tx), std::move(v), running_, dropped_, clock);
    });
  }
  void stop() {
    running_ = false;
    voice_rx_.join();
  }
  // Reads the socket itself (before "voice-rx" starts) until a datagram comes with a receive time of
  // the system's own, one that lies well before the read: the system switches them on a moment after
  // the first socket asks, and until then stamps datagrams with the instant they are read. False
  // after 100 tries.
  bool receive_times_on() {
    std::array<std::uint8_t, net::VoiceSocket::kReceiveBuffer> buffer{};
    for (int attempt = 0; attempt < 100; ++attempt) {
      send(proto::voice::PacketKind::Audio, 0, 10);
      std::this_thread::sleep_for(5ms);
      auto got = socket_->recv(buffer);
      if (got && got->waited >= 2ms) return true;
    }
    return false;
  }

  net::Socket server_{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  std::shared_ptr<net::VoiceSocket> socket_;
  net::SocketAddr client_;
  rt::Receiver<Packet> packets_;
  std::optional<video::VideoThread> video_thread_;
  std::atomic<bool> running_{true};
  std::atomic<std::uint64_t> dropped_{0};
  std::thread voice_rx_;
};

TEST_F(ReceiveLoopTest, QueuesVoiceDropsOtherKindsAndOversizedVoiceAndCountsAFullQueue) {
  start(2);
  send(proto::voice::PacketKind::Audio, 1, 401);    // too long for a voice payload
  send(proto::voice::PacketKind::KeepAlive, 0, 0);  // not voice
  send(proto::voice::PacketKind::Audio, 2, 400);
  send(proto::voice::PacketKind::Audio, 3, 10);
  send(proto::voice::PacketKind::Audio, 4, 10);  // the queue holds two
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (dropped_.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  stop();

  EXPECT_EQ(dropped_.load(), 1u);
  auto first = packets_.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->from, 4u);
  EXPECT_EQ(first->seq, 2u);
  EXPECT_EQ(first->ts, 1920u);
  EXPECT_EQ(first->len, 400u);
  auto second = packets_.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seq, 3u);
  EXPECT_EQ(second->len, 10u);
  EXPECT_FALSE(packets_.try_recv());
}

// A receive thread kept from running does not make a packet that came on time look late: the packet's
// arrival on the session's clock lies before the read by as long as the datagram waited in the socket.
TEST_F(ReceiveLoopTest, APacketReadLateArrivesWhenTheSystemReceivedIt) {
  ASSERT_TRUE(receive_times_on());
  const auto sent = std::chrono::steady_clock::now();
  send(proto::voice::PacketKind::Audio, 1, 40);
  std::this_thread::sleep_for(30ms);  // the receive thread is not running yet
  rt::ManualClock clock;              // stands still: every read happens "at" its instant
  start(4, clock);
  std::optional<Packet> got;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!got && std::chrono::steady_clock::now() < until) {
    if (auto r = packets_.try_recv()) {
      got = std::move(*r);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  const auto since_sent = std::chrono::steady_clock::now() - sent;
  stop();

  ASSERT_TRUE(got);
  EXPECT_LE(got->arrival, clock.now() - 30ms);
  EXPECT_GE(got->arrival, clock.now() - since_sent);
}

}  // namespace
}  // namespace dovrin::session
