// "voice-rx": voice datagrams become packets for the loop, other kinds and oversized voice are dropped
// without a word, and a full packet queue counts what it refuses.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "client/session/playback.h"
#include "client/video/worker/channels.h"
#include "tests/client/net/peer.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;

TEST(ReceiveLoop, QueuesVoiceDropsOtherKindsAndOversizedVoiceAndCountsAFullQueue) {
  // The "server": a UDP socket on 127.0.0.1 that the session's media socket is connected to.
  net::Socket server(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto socket = net::VoiceSocket::create(*server.local_addr(), 9);
  ASSERT_TRUE(socket);
  const auto client = *(*socket)->local_addr();

  auto send = [&](proto::voice::PacketKind kind, std::uint16_t seq, std::size_t len) {
    std::vector<std::uint8_t> payload(len, 7);
    std::array<std::uint8_t, 1300> out{};
    auto n = proto::voice::Header{4, 960u * seq, seq, kind}.write(payload, out);
    ASSERT_TRUE(n);
    ASSERT_EQ(::sendto(server.fd(), out.data(), *n, 0, client.raw(), client.raw_len()), static_cast<ssize_t>(*n));
  };

  auto [tx, rx] = rt::bounded<Packet>(2);
  auto [video, thread] = video::worker::video_channels(*socket, std::make_shared<net::control::Writer>());
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> dropped{0};
  std::thread voice_rx([&, tx = std::move(tx), v = video]() mutable {
    receive_loop(**socket, std::move(tx), std::move(v), running, dropped);
  });

  send(proto::voice::PacketKind::Audio, 1, 401);    // too long for a voice payload
  send(proto::voice::PacketKind::KeepAlive, 0, 0);  // not voice
  send(proto::voice::PacketKind::Audio, 2, 400);
  send(proto::voice::PacketKind::Audio, 3, 10);
  send(proto::voice::PacketKind::Audio, 4, 10);  // the queue holds two
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (dropped.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  running = false;
  voice_rx.join();

  EXPECT_EQ(dropped.load(), 1u);
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->from, 4u);
  EXPECT_EQ(first->seq, 2u);
  EXPECT_EQ(first->ts, 1920u);
  EXPECT_EQ(first->len, 400u);
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seq, 3u);
  EXPECT_EQ(second->len, 10u);
  EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace dovrin::session
