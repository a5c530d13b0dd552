#include "client/net/control.h"

#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "peer.h"
#include "runtime/log.h"
#include "tests/support/threads.h"

namespace dovrin::net {
namespace {

using namespace std::chrono_literals;
using testing::read_raw_line;
using testing::ResourceSnapshot;
using testing::TcpPeer;
using testing::write_raw;

const std::string kHello = "{\"type\":\"Hello\",\"version\":12,\"token\":\"tok\",\"name\":\"Ann\"}\n";
const std::string kWelcome =
    "{\"type\":\"Welcome\",\"user_id\":3,\"session_id\":77,\"udp_port\":5000,"
    "\"channels\":[{\"id\":1,\"name\":\"Lobby\",\"echo\":false,\"kind\":\"voice\",\"topic\":\"\"}],"
    "\"users\":[],\"person_id\":9,\"server_name\":\"Test\"}\n";

ControlOptions quick(std::chrono::milliseconds ping = 1h) {
  ControlOptions options;
  options.ping_interval = ping;
  options.connect_timeout = 5s;
  options.handshake_timeout = 5s;
  options.write_timeout = 5s;
  return options;
}

bool has_thread(const std::string& name) {
  const auto names = rt::process_thread_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Makes the closing of `s` (when the peer's script returns) reset the link instead of ending it.
void reset_on_close(Socket& s) {
  const linger abort{.l_onoff = 1, .l_linger = 0};
  ASSERT_EQ(::setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
}

// Takes the next queued server message, waiting up to 2 s.
std::expected<ServerMsg, rt::RecvError> next(Control& control) { return control.incoming().recv_timeout(2s); }

TEST(Control, HandshakeThenMessagesInOrderWithoutOwnPongs) {
  const ResourceSnapshot before;
  std::string chat;
  {
    std::string hello;
    TcpPeer peer([&](Socket& s) {
      hello = read_raw_line(s);
      // Lines that arrive together with the Welcome are not lost.
      write_raw(s, kWelcome + "{\"type\":\"Pong\",\"nonce\":2147483653}\n{\"type\":\"Pong\",\"nonce\":5}\r\n" +
                       "{\"type\":\"UserLeft\",\"user_id\":4}\n");
      chat = read_raw_line(s);
      testing::wait_for_close(s);
    });
    auto connected = Control::connect(peer.addr(), "tok", "Ann", quick());
    ASSERT_TRUE(connected) << connected.error().message();
    auto& [control, welcome] = *connected;
    EXPECT_EQ(hello, kHello);
    EXPECT_EQ(welcome.user_id, 3u);
    EXPECT_EQ(welcome.session_id, 77u);
    EXPECT_EQ(welcome.udp_port, 5000);
    ASSERT_EQ(welcome.channels.size(), 1u);
    EXPECT_EQ(welcome.channels[0].name, "Lobby");
    EXPECT_TRUE(welcome.users.empty());
    EXPECT_EQ(welcome.person_id, 9u);
    EXPECT_EQ(welcome.server_name, "Test");
    EXPECT_EQ(control.peer().to_string(), peer.addr().to_string());
    EXPECT_TRUE(has_thread("control-rx"));
    EXPECT_TRUE(has_thread("control-ping"));

    auto pong = next(control);
    ASSERT_TRUE(pong);
    ASSERT_TRUE(std::holds_alternative<proto::control::server::Pong>(*pong));
    EXPECT_EQ(std::get<proto::control::server::Pong>(*pong).nonce, 5u);
    auto left = next(control);
    ASSERT_TRUE(left);
    EXPECT_TRUE(std::holds_alternative<proto::control::server::UserLeft>(*left));

    const std::uint64_t files[] = {11, 12};
    ASSERT_TRUE(control.chat_in(2, "hi", files, 99));
    // Destroying the Control closes the connection and stops both threads.
  }
  before.expect_same();
  EXPECT_EQ(chat, "{\"type\":\"ChatSend\",\"channel_id\":2,\"text\":\"hi\",\"files\":[11,12],\"reply_to\":99}\n");
  EXPECT_TRUE(dovrin::testing::threads_gone({"control-rx", "control-ping"}));
}

TEST(Control, ChatLinesLeaveOutWhatIsAbsent) {
  std::string with_files;
  std::string bare;
  std::string in_channel;
  {
    TcpPeer peer([&](Socket& s) {
      read_raw_line(s);
      write_raw(s, kWelcome);
      with_files = read_raw_line(s);
      bare = read_raw_line(s);
      in_channel = read_raw_line(s);
      testing::wait_for_close(s);
    });
    auto connected = Control::connect(peer.addr(), "tok", "Ann", quick());
    ASSERT_TRUE(connected) << connected.error().message();
    Control& control = connected->control;
    const std::uint64_t files[] = {5};
    ASSERT_TRUE(control.chat_with_files("see file", files));
    ASSERT_TRUE(control.chat_with_files("plain", {}));
    ASSERT_TRUE(control.chat_in(2, "x", {}, std::nullopt));
  }  // the Control goes first, then the peer finishes its script
  EXPECT_EQ(with_files, "{\"type\":\"ChatSend\",\"text\":\"see file\",\"files\":[5]}\n");
  EXPECT_EQ(bare, "{\"type\":\"ChatSend\",\"text\":\"plain\"}\n");
  EXPECT_EQ(in_channel, "{\"type\":\"ChatSend\",\"channel_id\":2,\"text\":\"x\"}\n");
}

// Every way the handshake can fail, each with its exact text, leaving no thread and no descriptor.
TEST(Control, HandshakeFailuresGiveTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(Socket&)> server;
    NetError::Kind kind;
    std::string text;  // exact, or a prefix when `prefix` is set
    bool prefix = false;
  };
  const Case cases[] = {
      {"closes before answering", [](Socket& s) { read_raw_line(s); }, NetError::Kind::HandshakeClosed,
       "server closed the connection during the handshake"},
      {"resets before answering",
       [](Socket& s) {
         read_raw_line(s);
         reset_on_close(s);
       },
       NetError::Kind::HandshakeClosed, "server closed the connection during the handshake"},
      {"closes after half a line",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, "{\"type\":\"Welc");
       },
       NetError::Kind::HandshakeClosed, "server closed the connection during the handshake"},
      {"refuses",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, "{\"type\":\"Error\",\"message\":\"bad token\"}\n");
       },
       NetError::Kind::Rejected, "server rejected the connection: bad token"},
      {"is too old",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, "{\"type\":\"Error\",\"message\":\"sorry: protocol version mismatch (11 vs 12)\"}\n");
       },
       NetError::Kind::ServerTooOld,
       "server is older than this app — ask the owner to update it (sorry: protocol version mismatch (11 vs 12))"},
      {"answers with the wrong kind",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, "{\"type\":\"Pong\",\"nonce\":5}\n");
       },
       NetError::Kind::Unexpected, "unexpected message during the handshake: Pong", true},
      {"sends bytes that are not UTF-8",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, "{\"type\":\"Error\",\"message\":\"\xFF\"}\n");
       },
       NetError::Kind::Unexpected, "unexpected message during the handshake: non-UTF-8 line"},
      {"sends an over-long line",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, std::string(65537, 'x'));
         testing::wait_for_close(s);
       },
       NetError::Kind::LineTooLong, "control line longer than 65536 bytes"},
      {"sends a line that is no message",
       [](Socket& s) {
         read_raw_line(s);
         write_raw(s, "hello\n");
       },
       NetError::Kind::Control, "invalid control message: ", true},
      {"stalls", testing::stall, NetError::Kind::Io, "network i/o: timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceSnapshot before;
    {
      TcpPeer peer(c.server);
      ControlOptions options = quick();
      // Short only where the time-out is the point: a loaded machine may answer slowly.
      const bool stall = std::string_view(c.name) == "stalls";
      options.handshake_timeout = stall ? 150ms : 5s;
      auto result = Control::connect(peer.addr(), "tok", "Ann", options);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), c.kind);
      testing::expect_message(result.error().message(), c.text, c.prefix);
    }
    before.expect_same();
  }
}

TEST(Control, UnreachablePortIsAnIoError) {
  const ResourceSnapshot before;
  auto result = Control::connect(testing::unused_port(), "tok", "Ann", ControlOptions{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "network i/o: Connection refused");
  before.expect_same();
}

// The pinger sends nonces 0, 1, 2, ... with bit 31 set; their answers never reach the queue.
TEST(Control, PingsCarryMarkedNoncesAndTheirPongsAreFiltered) {
  std::vector<std::string> pings;
  TcpPeer peer([&](Socket& s) {
    read_raw_line(s);
    write_raw(s, kWelcome);
    for (int i = 0; i < 3; ++i) {
      pings.push_back(read_raw_line(s));
      write_raw(s, "{\"type\":\"Pong\",\"nonce\":" + std::to_string(0x80000000u + i) + "}\n");
    }
    write_raw(s, "{\"type\":\"UserLeft\",\"user_id\":1}\n");
    testing::finish(s);  // the pinger keeps writing
  });
  rt::ManualClock clock;  // never moves: the peer's pauses never count as silence
  ControlOptions options = quick(10ms);
  options.clock = &clock;
  auto connected = Control::connect(peer.addr(), "tok", "Ann", options);
  ASSERT_TRUE(connected) << connected.error().message();
  auto first = next(connected->control);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<proto::control::server::UserLeft>(*first));
  EXPECT_EQ(next(connected->control).error(), rt::RecvError::Disconnected);  // the peer finished
  EXPECT_FALSE(connected->control.end_cause());                              // and the client did not end it
  const std::vector<std::string> expected{
      "{\"type\":\"Ping\",\"nonce\":2147483648}\n",
      "{\"type\":\"Ping\",\"nonce\":2147483649}\n",
      "{\"type\":\"Ping\",\"nonce\":2147483650}\n",
  };
  EXPECT_EQ(pings, expected);
}

// After the handshake bad lines are skipped and noted once a second; an over-long line ends the reader.
TEST(Control, ReaderSkipsBadLinesAndStopsAtAnOverLongOne) {
  log::CaptureSink capture;
  rt::ManualClock clock;  // never moves: every bad line after the first falls within the second
  TcpPeer peer([&](Socket& s) {
    read_raw_line(s);
    write_raw(s, kWelcome + "\xC3\x28\n" + "not json\n" + "\n" + "{\"type\":\"UserLeft\",\"user_id\":8}\r\n" +
                     std::string(65537, 'z'));
    testing::wait_for_close(s);
  });
  ControlOptions options = quick();
  options.clock = &clock;
  auto connected = Control::connect(peer.addr(), "tok", "Ann", options);
  ASSERT_TRUE(connected) << connected.error().message();
  auto left = next(connected->control);
  ASSERT_TRUE(left);
  EXPECT_EQ(std::get<proto::control::server::UserLeft>(*left).user_id, 8u);
  EXPECT_EQ(next(connected->control).error(), rt::RecvError::Disconnected);

  const auto drops = capture.with_message("dropped");
  ASSERT_EQ(drops.size(), 1u);  // the other two bad lines fell within the same second
  EXPECT_EQ(drops[0].field("what"), "non-UTF-8 control line");
  EXPECT_EQ(drops[0].field("detail"), "");
  const auto failed = capture.with_message("control connection failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Warn);
  EXPECT_EQ(failed[0].target, "client::net::control");
  EXPECT_EQ(failed[0].field("error"), "control line longer than 65536 bytes");
  // This side ended the connection, and says why.
  ASSERT_TRUE(connected->control.end_cause());
  EXPECT_EQ(connected->control.end_cause()->message(), "control line longer than 65536 bytes");
}

// A line of exactly 65,536 bytes is accepted after the handshake.
TEST(Control, TheLongestLineIsAccepted) {
  std::string text(65536 - std::string("{\"type\":\"ServerRenamed\",\"name\":\"\"}").size(), 'n');
  TcpPeer peer([&](Socket& s) {
    read_raw_line(s);
    write_raw(s, kWelcome + "{\"type\":\"ServerRenamed\",\"name\":\"" + text + "\"}\n");
  });
  auto connected = Control::connect(peer.addr(), "tok", "Ann", quick());
  ASSERT_TRUE(connected) << connected.error().message();
  auto renamed = next(connected->control);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(std::get<proto::control::server::ServerRenamed>(*renamed).name, text);
}

// Once a write fails, the connection is closed for good: every later send, from any thread, fails at
// once with the same text, and the reader ends.
TEST(Control, AFailedWriteClosesTheConnectionForEveryone) {
  // The peer waits until the handshake is over (the sender closes, whichever way the test goes).
  auto [done_tx, handshake_seen] = rt::bounded<int>(1);
  TcpPeer peer([&](Socket& s) {
    read_raw_line(s);
    write_raw(s, kWelcome);
    (void)handshake_seen.recv();
    // Reset instead of a graceful close, so that the client's next write fails.
    const linger hard{1, 0};
    ::setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  rt::Sender<int> handshake_done = std::move(done_tx);  // goes before the peer is joined
  auto connected = Control::connect(peer.addr(), "tok", "Ann", quick());
  ASSERT_TRUE(connected) << connected.error().message();
  Control& control = connected->control;
  handshake_done.close();
  EXPECT_EQ(next(control).error(), rt::RecvError::Disconnected);  // the reader saw the reset

  std::optional<NetError> first;
  for (int i = 0; i < 100 && !first; ++i) {
    auto sent = control.send(proto::control::client::Typing{.channel_id = 1});
    if (!sent) first = sent.error();
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind(), NetError::Kind::Io);
  std::string later;
  std::thread other([&] {
    auto sent = control::send(*control.writer(), proto::control::client::Typing{.channel_id = 1});
    later = sent ? "sent" : sent.error().message();
  });
  other.join();
  EXPECT_EQ(later, "network i/o: control connection closed after a failed write");
}

// Each line from the server keeps the link alive; once nothing has come for three ping intervals of the
// connection's clock, the pinger ends it, and the reader's queue closes as if the server had closed it.
// The peer moves the clock one interval per Ping and answers it with a line, advancing again only once
// the client has read that line, so the clock runs past three intervals while the server still talks.
TEST(Control, ASilentServerIsDroppedAfterThreePingIntervals) {
  constexpr auto kInterval = 20ms;
  constexpr int kAnswered = 6;
  log::CaptureSink capture;
  rt::ManualClock clock;
  auto [read_tx, read_rx] = rt::bounded<int>(1);
  auto [silent_tx, silent_rx] = rt::bounded<int>(1);
  TcpPeer peer([&](Socket& s) {
    read_raw_line(s);
    write_raw(s, kWelcome);
    for (int i = 0; i < kAnswered; ++i) {
      if (read_raw_line(s).empty()) return;
      clock.advance(kInterval);
      write_raw(s, "{\"type\":\"Pong\",\"nonce\":" + std::to_string(i) + "}\n");
      if (!read_rx.recv()) return;
    }
    silent_tx.close();
    testing::wait_for_close(s);  // reads the pings on, answers nothing
  });
  rt::Sender<int> client_read = std::move(read_tx);  // goes before the peer is joined
  ControlOptions options = quick(kInterval);
  options.clock = &clock;
  auto connected = Control::connect(peer.addr(), "tok", "Ann", options);
  ASSERT_TRUE(connected) << connected.error().message();
  Control& control = connected->control;
  for (int i = 0; i < kAnswered; ++i) {
    auto pong = control.incoming().recv();
    ASSERT_TRUE(pong) << i;  // still open though the clock is past three intervals from the start
    EXPECT_EQ(std::get<proto::control::server::Pong>(*pong).nonce, static_cast<std::uint32_t>(i));
    ASSERT_TRUE(client_read.send(i));
  }
  EXPECT_EQ(silent_rx.recv().error(), rt::RecvError::Disconnected);
  EXPECT_FALSE(control.end_cause());
  clock.advance(3 * kInterval);
  EXPECT_EQ(control.incoming().recv().error(), rt::RecvError::Disconnected);
  ASSERT_TRUE(control.end_cause());
  EXPECT_EQ(control.end_cause()->kind(), NetError::Kind::Silent);
  EXPECT_EQ(control.end_cause()->message(), "control connection timed out: nothing heard from the server for 0.06 s");
  EXPECT_EQ(capture.with_message("control connection silent, closing it").size(), 1u);
  // Later sends fail: the socket is shut down.
  std::optional<NetError> failed;
  for (int i = 0; i < 100 && !failed; ++i) {
    if (auto sent = control.send(proto::control::client::Typing{.channel_id = 1}); !sent) failed = sent.error();
  }
  EXPECT_TRUE(failed);
}

// A burst beyond the incoming queue stops the reader until there is room: the server is held back,
// the time the reader waits is not silence, and every line arrives. Once the reader listens again, a
// server quiet for three intervals is still dropped.
TEST(Control, AReaderWaitingForRoomIsNoSilentServer) {
  constexpr auto kInterval = 20ms;
  constexpr int kBurst = 3 * static_cast<int>(control::kIncomingQueue);
  rt::ManualClock clock;
  auto [pinged_tx, pinged_rx] = rt::bounded<int>(1);
  TcpPeer peer([&, pinged = std::move(pinged_tx)](Socket& s) mutable {
    read_raw_line(s);
    std::string burst = kWelcome;
    for (int i = 0; i < kBurst; ++i) burst += "{\"type\":\"Pong\",\"nonce\":" + std::to_string(i) + "}\n";
    write_raw(s, burst);
    // Reports each Ping read, which tells that the pinger has looked at the clock once more.
    for (int i = 0;; ++i) {
      if (read_raw_line(s).empty() || !pinged.send(i)) return;
    }
  });
  rt::Receiver<int> pinged = std::move(pinged_rx);  // goes before the peer is joined
  ControlOptions options = quick(kInterval);
  options.clock = &clock;
  auto connected = Control::connect(peer.addr(), "tok", "Ann", options);
  ASSERT_TRUE(connected) << connected.error().message();
  Control& control = connected->control;
  while (control.incoming().len() < control::kIncomingQueue) std::this_thread::yield();
  clock.advance(10 * kInterval);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pinged.recv()) << i;  // checked at least twice since
  for (int i = 0; i < kBurst; ++i) {
    auto pong = control.incoming().recv();
    ASSERT_TRUE(pong) << i;
    EXPECT_EQ(std::get<proto::control::server::Pong>(*pong).nonce, static_cast<std::uint32_t>(i));
  }
  EXPECT_FALSE(control.end_cause());
  // The wait's end counts as hearing the server, at whatever instant the reader takes it: the clock
  // moves on an interval at a time, each followed by the pinger's next look, until the silence shows.
  int steps = 0;
  while (!control.end_cause() && steps < 20) {
    clock.advance(kInterval);
    ++steps;
    if (!pinged.recv() || !pinged.recv()) break;  // the link ended before a second look
  }
  EXPECT_LE(steps, 5);
  EXPECT_EQ(control.incoming().recv().error(), rt::RecvError::Disconnected);
  ASSERT_TRUE(control.end_cause());
  EXPECT_EQ(control.end_cause()->kind(), NetError::Kind::Silent);
}

// However the server ends an open link, closing or resetting it, the server closed it: no cause of
// this side's, so the session says "control connection closed by the server".
TEST(Control, ALinkTheServerClosesOrResetsHasNoCauseOfThisSide) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    TcpPeer peer([reset](Socket& s) {
      read_raw_line(s);
      write_raw(s, kWelcome);
      read_raw_line(s);  // the client's Typing line: the link is open
      if (reset) reset_on_close(s);
    });
    auto connected = Control::connect(peer.addr(), "tok", "Ann", quick());
    ASSERT_TRUE(connected) << connected.error().message();
    ASSERT_TRUE(connected->control.send(proto::control::client::Typing{.channel_id = 1}));
    EXPECT_EQ(connected->control.incoming().recv().error(), rt::RecvError::Disconnected);
    EXPECT_FALSE(connected->control.end_cause());
  }
}

// What the end of a link is put down to, for each way it can fail: a failure that says the other side
// ended the link (whether a read or a write ran into it) is the server's close; the rest are this side's.
TEST(Control, TheEndCauseOfEachFailure) {
  const auto io = [](std::errc code) { return NetError::io(IoError(std::make_error_code(code))); };
  struct Case {
    const char* name;
    NetError error;
    bool kept;
  };
  const Case cases[] = {
      {"reset by peer", io(std::errc::connection_reset), false},
      {"broken pipe", io(std::errc::broken_pipe), false},
      {"aborted", io(std::errc::connection_aborted), false},
      {"timed out", io(std::errc::timed_out), true},
      {"host unreachable", io(std::errc::host_unreachable), true},
      {"network down", io(std::errc::network_down), true},
      {"silence", NetError::silent(30s), true},
      {"over-long line", NetError::line_too_long(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control::EndCause ended;
    ended.record(c.error);
    ended.record(NetError::line_too_long());  // the first end wins, whoever made it
    ASSERT_EQ(ended.get().has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(ended.get()->message(), c.error.message());
    }
  }
}

// Destroying the Control while its reader waits for room in a full queue ends both threads.
TEST(Control, DroppingTheControlReleasesAWaitingReader) {
  const ResourceSnapshot before;
  {
    TcpPeer peer([&](Socket& s) {
      read_raw_line(s);
      std::string burst = kWelcome;
      for (std::size_t i = 0; i < 2 * control::kIncomingQueue; ++i) burst += "{\"type\":\"Pong\",\"nonce\":1}\n";
      write_raw(s, burst);
      testing::wait_for_close(s);
    });
    auto connected = Control::connect(peer.addr(), "tok", "Ann", quick());
    ASSERT_TRUE(connected) << connected.error().message();
    while (connected->control.incoming().len() < control::kIncomingQueue) std::this_thread::yield();
  }
  before.expect_same();
}

// Destroying the Control while the pinger waits out a long interval ends it at once.
TEST(Control, DroppingTheControlStopsAWaitingPinger) {
  const ResourceSnapshot before;
  {
    TcpPeer peer([&](Socket& s) {
      read_raw_line(s);
      write_raw(s, kWelcome);
      testing::wait_for_close(s);
    });
    auto connected =
        Control::connect(peer.addr(), "tok", "Ann", ControlOptions{.ping_interval = std::chrono::hours(24)});
    ASSERT_TRUE(connected) << connected.error().message();
  }
  before.expect_same();
}

}  // namespace
}  // namespace dovrin::net
