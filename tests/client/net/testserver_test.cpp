// The client's transport against the protocol test server on 127.0.0.1: handshake, keep-alive,
// datagrams through the relay, transfers both ways, and the server's fault knobs.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "client/net/control.h"
#include "client/net/transfer.h"
#include "client/net/voice_socket.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "tools/testserver/server.h"

namespace dovrin::net {
namespace {

using namespace std::chrono_literals;
namespace server = proto::control::server;
namespace client = proto::control::client;

std::size_t fd_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class WithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    threads_before_ = rt::process_thread_count();
    fds_before_ = fd_count();
    auto started = testserver::TestServer::start({});
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    addr_ = *SocketAddr::parse("127.0.0.1:" + std::to_string(server_->port()));
  }

  // Stops the server and checks that neither side left a thread or a descriptor behind.
  void TearDown() override {
    server_.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline &&
           (rt::process_thread_count() != threads_before_ || fd_count() != fds_before_)) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(rt::process_thread_count(), threads_before_);
    EXPECT_EQ(fd_count(), fds_before_);
  }

  Control::Connected connect(const std::string& name, std::chrono::milliseconds ping = 10s) {
    ControlOptions options;
    options.ping_interval = ping;
    auto connected = Control::connect(addr_, "any", name, options);
    EXPECT_TRUE(connected) << connected.error().message();
    return std::move(*connected);
  }

  // Takes server messages until one of kind M arrives (or 5 s pass).
  template <typename M>
  std::optional<M> wait_for(Control& control) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto message = control.incoming().recv_timeout(100ms);
      if (!message && message.error() == rt::RecvError::Disconnected) return std::nullopt;
      if (message && std::holds_alternative<M>(*message)) return std::get<M>(*message);
    }
    return std::nullopt;
  }

  std::unique_ptr<testserver::TestServer> server_;
  SocketAddr addr_;
  std::size_t threads_before_ = 0;
  std::size_t fds_before_ = 0;
};

TEST_F(WithServer, HandshakeKeepAliveAndOwnPongsStayHidden) {
  // The client ends a link it heard nothing on for three intervals; at 500 ms a test process starved
  // on a loaded machine still has 1.5 s to read the answers before its own silence rule ends the link.
  auto [control, welcome] = connect("Ann", 500ms);
  EXPECT_EQ(welcome.server_name, "Test Server");
  EXPECT_EQ(welcome.channels.size(), 3u);
  EXPECT_NE(welcome.session_id, 0u);
  EXPECT_NE(welcome.udp_port, 0);
  ASSERT_TRUE(welcome.person_id);

  // Several keep-alives go out and are answered; none of the answers reaches the queue, while a Pong
  // for somebody else's nonce does.
  // Hello and two keep-alives taken by the server, however late the pinger wakes on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server_->stats().lines_in < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(server_->stats().lines_in, 3u);
  ASSERT_TRUE(control.send(client::Ping{.nonce = 5}));
  auto pong = wait_for<server::Pong>(control);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->nonce, 5u);
  EXPECT_GE(server_->stats().lines_in, 4u);  // Hello, keep-alives, the Ping above
}

// A server that knows its tokens refuses a wrong one with its own text.
TEST_F(WithServer, WrongTokenIsRefused) {
  server_.reset();
  testserver::ServerConfig config;
  config.seed.tokens = {"secret"};
  auto started = testserver::TestServer::start(config);
  ASSERT_TRUE(started) << started.error();
  server_ = std::move(*started);
  addr_ = *SocketAddr::parse("127.0.0.1:" + std::to_string(server_->port()));
  auto refused = Control::connect(addr_, "wrong", "Ann", ControlOptions{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "server rejected the connection: invalid token");
}

// Two clients in the echo channel: voice datagrams stamped with the session id reach the relay, which
// sends them on (back to the sender too, in an echo channel) with the sender's user id.
TEST_F(WithServer, DatagramsTravelThroughTheRelay) {
  auto ann = connect("Ann");
  auto bob = connect("Bob");
  ASSERT_TRUE(ann.control.send(client::JoinChannel{.channel_id = 2}));
  ASSERT_TRUE(bob.control.send(client::JoinChannel{.channel_id = 2}));
  // Both joins are applied before any voice goes out.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const auto both_in_echo = [&] {
    const auto users = server_->users();
    return users.size() == 2 &&
           std::all_of(users.begin(), users.end(), [](const auto& u) { return u.channel_id == 2u; });
  };
  while (!both_in_echo() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(both_in_echo());
  const SocketAddr media = ann.control.peer().with_port(ann.welcome.udp_port);

  auto ann_socket = VoiceSocket::create(media, ann.welcome.session_id);
  auto bob_socket = VoiceSocket::create(bob.control.peer().with_port(bob.welcome.udp_port), bob.welcome.session_id);
  ASSERT_TRUE(ann_socket && bob_socket);
  ASSERT_EQ((*ann_socket)->keepalive_if_due(rt::system_clock().now()), true);
  ASSERT_EQ((*bob_socket)->keepalive_if_due(rt::system_clock().now()), true);
  // The relay learns both addresses from the keep-alives; it reads its one socket in order, so Bob's
  // keep-alive is known before Ann's voice. A datagram may still be lost on a busy machine: retry.
  const std::uint8_t opus[] = {0xF8, 0xFF, 0xFE, 0x01};
  std::vector<std::uint8_t> buffer(VoiceSocket::kReceiveBuffer);
  std::optional<VoiceSocket::Received> got;
  for (int i = 0; i < 20 && !got; ++i) {
    ASSERT_TRUE((*ann_socket)->send(proto::voice::PacketKind::Audio, 7, 6720, opus));
    got = (*bob_socket)->recv(buffer);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header.id, ann.welcome.user_id);
  EXPECT_EQ(got->header.seq, 7);
  EXPECT_EQ(got->header.ts, 6720u);
  EXPECT_EQ(std::vector<std::uint8_t>(got->payload.begin(), got->payload.end()),
            std::vector<std::uint8_t>(std::begin(opus), std::end(opus)));
  EXPECT_GE(server_->stats().relay.relayed, 1u);
}

TEST_F(WithServer, FilesAndPhotosBothWays) {
  auto ann = connect("Ann");
  const std::uint32_t session = ann.welcome.session_id;
  std::vector<std::uint8_t> file(200'000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i % 251);

  std::uint64_t last_progress = 0;
  auto id = transfer::upload(addr_, session, 3, "notes.bin", "application/octet-stream", file,
                             [&](std::uint64_t n) { last_progress = n; });
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(last_progress, file.size());

  transfer::MemorySink sink;
  auto got = transfer::download(addr_, session, *id, sink, nullptr);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->name, "notes.bin");
  EXPECT_EQ(got->mime, "application/octet-stream");
  EXPECT_EQ(sink.bytes(), file);

  std::vector<std::uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  png.resize(1000, 0x42);
  auto hash = transfer::upload_avatar(addr_, session, "image/png", png);
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(hash->size(), 32u);
  auto photo = transfer::download_avatar(addr_, session, *ann.welcome.person_id, *hash);
  ASSERT_TRUE(photo) << photo.error().message();
  EXPECT_EQ(photo->mime, "image/png");
  EXPECT_EQ(photo->bytes, png);
  EXPECT_TRUE(transfer::remove_avatar(addr_, session));

  // The server's refusal is shown as it stands.
  auto refused = transfer::download(addr_, session, 999, sink, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), transfer::TransferError::Kind::Refused);
}

TEST_F(WithServer, FaultKnobs) {
  log::CaptureSink capture;
  auto ann = connect("Ann");

  // A raw line that is not UTF-8 is skipped and noted; the next good message still arrives.
  ASSERT_TRUE(server_->send_raw_line(ann.welcome.user_id, "\xFF\xFE"));
  ASSERT_TRUE(ann.control.send(client::Ping{.nonce = 1}));
  ASSERT_TRUE(wait_for<server::Pong>(ann.control));
  const auto drops = capture.with_message("dropped");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].field("what"), "non-UTF-8 control line");

  // A stalled transfer runs into the read time-out.
  server_->set_transfer_stall(0);
  transfer::MemorySink sink;
  auto stalled = transfer::download(addr_, ann.welcome.session_id, 1, sink, nullptr, {.connect = 5s, .io = 200ms});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message(), "network i/o: timed out");
  server_->set_transfer_stall(std::nullopt);

  // The server drops the control connection: the queue reports the end.
  ASSERT_TRUE(server_->close_control(ann.welcome.user_id));
  EXPECT_FALSE(wait_for<server::Pong>(ann.control));
  EXPECT_EQ(ann.control.incoming().try_recv().error(), rt::RecvError::Disconnected);
}

}  // namespace
}  // namespace dovrin::net
