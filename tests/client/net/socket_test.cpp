/*
 * Checks address parsing, connect and read errors, line framing and error texts of the client's
 * transport. Where a connection is made, a TcpPeer runs a script on its own thread while the test
 * reads through a socket, or through a BufferedReader that has taken the socket over. The address
 * and error-text tests use no network.
 */
#include "client/net/socket.h"

#include <gtest/gtest.h>

#include "client/net/control_line.h"
#include "peer.h"

namespace dovrin::net {
namespace {

using namespace std::chrono_literals;
using testing::TcpPeer;

TEST(SocketAddr, ParsesAndPrintsBothFamilies) {
  auto v4 = SocketAddr::parse("127.0.0.1:4000");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->family(), AF_INET);
  EXPECT_EQ(v4->port(), 4000);
  EXPECT_EQ(v4->to_string(), "127.0.0.1:4000");
  EXPECT_EQ(v4->with_port(9).to_string(), "127.0.0.1:9");

  auto v6 = SocketAddr::parse("[::1]:65535");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->family(), AF_INET6);
  EXPECT_EQ(v6->to_string(), "[::1]:65535");

  // In order: no port, an empty port, a port above 65535, a host name instead of a numeric
  // address, no colon after the bracket, and a stray character after the digits.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:70000", "host:80", "[::1]80", "1.2.3.4:8x"}) {
    EXPECT_FALSE(SocketAddr::parse(bad)) << bad;
  }
}

TEST(Socket, ConnectToAClosedPortIsRefused) {
  // unused_port() binds a free port without listening and closes it on return, so the connect
  // finds no listener.
  auto result = connect_tcp(testing::unused_port(), 5s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, std::errc::connection_refused);
  EXPECT_EQ(result.error().text, "Connection refused");
}

TEST(Socket, ReadTimeoutIsReportedAsTimedOut) {
  // The script sends nothing, so the read below can end only by its time-out. The peer is declared
  // before the client socket and so destroyed after it: closing the socket ends wait_for_close,
  // which the peer's destructor joins on. In the reverse order the join would sit out the
  // ten-second limit.
  TcpPeer peer([](Socket& s) { testing::wait_for_close(s); });
  auto socket = connect_tcp(peer.addr(), 5s);
  ASSERT_TRUE(socket);
  ASSERT_TRUE(socket->set_read_timeout(30ms));
  std::uint8_t byte;
  auto read = socket->read_some(std::span(&byte, 1));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, std::errc::timed_out);
  EXPECT_EQ(read.error().text, "timed out");
}

// Control lines through the 65,537-byte limit, in one stream: a line of exactly 65,536 bytes, one that
// ends in CR LF, an empty one, then 65,537 bytes without a newline.
TEST(ControlLine, ReadsThroughTheLineLimit) {
  // The script captures this by reference, so it must be declared before the peer, whose
  // destructor joins the script's thread.
  const std::string longest(65536, 'x');
  TcpPeer peer([&](Socket& s) {
    testing::write_raw(s, longest + "\n{\"a\":1}\r\n\n" + std::string(65537, 'y'));
    testing::wait_for_close(s);
  });
  auto socket = connect_tcp(peer.addr(), 5s);
  ASSERT_TRUE(socket);
  BufferedReader reader(std::move(*socket));
  std::string line;
  ASSERT_EQ(control::read_line(reader, line), true);
  // 65,536 bytes of text plus the newline, which is kept in the line and counts towards the limit.
  EXPECT_EQ(line.size(), 65537u);
  ASSERT_EQ(control::read_line(reader, line), true);
  EXPECT_EQ(line, "{\"a\":1}\r\n");
  ASSERT_EQ(control::read_line(reader, line), true);
  EXPECT_EQ(line, "\n");
  // 65,537 bytes have arrived with no newline among them, so this is an error and not the `false`
  // that marks the end of the stream.
  auto too_long = control::read_line(reader, line);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), NetError::Kind::LineTooLong);
  EXPECT_EQ(too_long.error().message(), "control line longer than 65536 bytes");
  reader.socket().shutdown_both();
}

TEST(ControlLine, ALastFragmentWithoutNewlineIsTheEnd) {
  // The script returns right after writing, which closes the connection and ends the stream in the
  // middle of the second line.
  TcpPeer peer([](Socket& s) { testing::write_raw(s, "{\"type\":\"Pong\",\"nonce\":1}\n{\"type\":\"Po"); });
  auto socket = connect_tcp(peer.addr(), 5s);
  ASSERT_TRUE(socket);
  BufferedReader reader(std::move(*socket));
  std::string line;
  EXPECT_EQ(control::read_line(reader, line), true);
  // The end is reported as `false`, but the fragment stays in `line`; the next call clears it.
  EXPECT_EQ(control::read_line(reader, line), false);
  EXPECT_EQ(line, "{\"type\":\"Po");
  EXPECT_EQ(control::read_line(reader, line), false);
  EXPECT_EQ(line, "");
}

TEST(BufferedReader, ReadExactTakesBufferedBytesFirstAndReportsAShortStream) {
  TcpPeer peer([](Socket& s) { testing::write_raw(s, "head\nbody-bytes"); });
  auto socket = connect_tcp(peer.addr(), 5s);
  ASSERT_TRUE(socket);
  BufferedReader reader(std::move(*socket));
  std::string line;
  ASSERT_TRUE(reader.read_until_newline(line, 100));
  EXPECT_EQ(line, "head\n");
  std::vector<std::uint8_t> body(4);
  ASSERT_TRUE(reader.read_exact(body));
  EXPECT_EQ(std::string(body.begin(), body.end()), "body");
  std::vector<std::uint8_t> rest(100);
  // Of the 10 bytes after the newline 4 are taken, so 6 remain for a request of 100 before the
  // stream ends.
  auto short_read = reader.read_exact(rest);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().text, "unexpected end of stream");
}

TEST(NetError, EveryKindHasItsText) {
  struct Case {
    NetError error;
    std::string text;
  };
  // The control and encode texts pass through unchanged, while the other kinds add wording of
  // their own around the detail or carry a fixed text.
  const Case cases[] = {
      {NetError::io(IoError(std::make_error_code(std::errc::connection_refused))), "network i/o: Connection refused"},
      {NetError::io(IoError(std::make_error_code(std::errc::timed_out))), "network i/o: timed out"},
      {NetError::control("invalid control message: EOF while parsing a value at line 1 column 0"),
       "invalid control message: EOF while parsing a value at line 1 column 0"},
      {NetError::encode("payload too large: 1189 bytes (max 1188)"), "payload too large: 1189 bytes (max 1188)"},
      {NetError::rejected("bad token"), "server rejected the connection: bad token"},
      {NetError::server_too_old("protocol version mismatch: server 11"),
       "server is older than this app — ask the owner to update it (protocol version mismatch: server 11)"},
      {NetError::handshake_closed(), "server closed the connection during the handshake"},
      {NetError::line_too_long(), "control line longer than 65536 bytes"},
      {NetError::unexpected("non-UTF-8 line"), "unexpected message during the handshake: non-UTF-8 line"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace dovrin::net
