#pragma once
// The control connection: the client's TCP link to the server, one JSON object per line each way.
//
// `Control::connect` opens the connection and performs the handshake (the client's
// Hello, the server's Welcome). Then two threads of its own run: "control-rx" reads lines and queues
// the parsed server messages on `incoming()`, "control-ping" sends a keep-alive Ping at the interval.
// The queue is bounded: while it is full the reader stops reading, and the socket's buffers and TCP
// hold the server back until the queue has room again, so a burst costs no more memory than that and
// loses nothing.
// Client messages go out through the shared writer (`control::send`), from any thread, one whole line
// per message.
//
// The connection ends when the server closes it or a read fails (the incoming queue then reports all
// senders gone), when a write fails (every later send fails at once), when the server falls silent
// (nothing at all has arrived for three ping intervals, not counting the time the reader waits for
// room in the queue, checked at each ping: the pinger shuts the socket down, which ends the reader as
// a close would), or when the Control is destroyed: that shuts the socket down, stops both threads
// and waits for them. `end_cause` then tells an end this side
// made from one the server made.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/net/control_line.h"
#include "client/net/net_error.h"
#include "client/net/socket.h"
#include "proto/control.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace dovrin::net {

using proto::control::ClientMsg;
using proto::control::ServerMsg;

namespace control {

// The protocol version sent in Hello.
inline constexpr std::uint8_t kProtocolVersion = proto::control::protocol_version;
// The most server messages queued on `incoming()` and not yet taken.
inline constexpr std::size_t kIncomingQueue = 128;
// Keep-alive nonces have this bit set, which tells their answers apart from anybody else's Pong.
inline constexpr std::uint32_t kPingNonceBit = 0x8000'0000;

// The server's welcome: who this client is in the session, where media goes, and the server's picture.
struct Welcome {
  std::uint32_t user_id = 0;
  std::uint32_t session_id = 0;  // the media session id for every datagram header
  std::uint16_t udp_port = 0;    // the server's media port
  std::vector<proto::control::ChannelInfo> channels;
  std::vector<proto::control::UserInfo> users;
  std::optional<std::uint32_t> person_id;
  std::string server_name;
};

// Why the connection ended: the first end recorded wins, so that a write failing after the server has
// closed the connection does not pass for the cause. Safe from any thread.
class EndCause {
 public:
  // This side ends the connection for `error`, unless an end is known already. An error that says
  // the server ended the link (`NetError::peer_ended`) counts as the server's close.
  void record(NetError error);
  // The server closed the connection, unless an end is known already.
  void closed_by_peer();
  // This side's cause; none while the connection is open or when the server closed it first.
  std::optional<NetError> get() const;

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::optional<NetError> cause_;
};

// The write side of the connection. Always used under its mutex, through `send`.
struct Writer {
  std::mutex mutex;
  Socket stream;
  bool failed = false;  // a write failed: the connection is closed for good
  EndCause ended;       // has its own lock: the reader and the pinger record into it too
};

using SharedWriter = std::shared_ptr<Writer>;

// Encodes `message` as one line and writes all of it (no lock taken).
std::expected<void, NetError> write_msg(const Socket& stream, const ClientMsg& message);

// Sends `message` as one whole line under the writer's lock. After a failed write the socket is shut
// down and this and every later call fail with "control connection closed after a failed write".
std::expected<void, NetError> send(Writer& writer, const ClientMsg& message);

}  // namespace control

// Time limits of the control connection (tests shorten them).
struct ControlOptions {
  std::chrono::milliseconds ping_interval = std::chrono::seconds(10);
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(5);
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(5);  // per read or write
  std::chrono::milliseconds write_timeout = std::chrono::seconds(5);      // for the life of the connection
  // Paces the reader's failure log and times the server's silence; must outlive the Control.
  const rt::Clock* clock = &rt::system_clock();
};

class Control {
 public:
  struct Connected;

  // Connects to `server`, sends Hello {12, token, name} and waits for the Welcome, within the options'
  // time limits. On any failure nothing is left open or running.
  static std::expected<Connected, NetError> connect(const SocketAddr& server, std::string_view token,
                                                    std::string_view name, const ControlOptions& options);

  Control(Control&&) noexcept;
  Control& operator=(Control&&) noexcept;
  ~Control();

  // The server's messages, in order; reports all senders gone once the connection has ended.
  rt::Receiver<ServerMsg>& incoming();
  // The server's end of the connection.
  const SocketAddr& peer() const;
  // The shared writer (for the session loop and the video worker).
  const control::SharedWriter& writer() const;
  // Why this side ended the connection (a line over the limit, a failed read or write, a silent
  // server); none while it is open or when the server closed it.
  std::optional<NetError> end_cause() const;

  // control::send through this connection's writer.
  std::expected<void, NetError> send(const ClientMsg& message);
  // ChatSend with no channel id, the text, the file ids and no reply reference.
  std::expected<void, NetError> chat_with_files(std::string_view text, std::span<const std::uint64_t> files);
  // ChatSend into `channel_id`, optionally answering `reply_to`.
  std::expected<void, NetError> chat_in(std::uint32_t channel_id, std::string_view text,
                                        std::span<const std::uint64_t> files, std::optional<std::uint64_t> reply_to);

 private:
  struct State;
  explicit Control(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct Control::Connected {
  Control control;
  control::Welcome welcome;
};

}  // namespace dovrin::net
