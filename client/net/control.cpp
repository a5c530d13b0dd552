#include "client/net/control.h"

#include <atomic>
#include <memory>
#include <utility>
#include <variant>

#include "client/drop_log.h"
#include "proto/utf8.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::net {
namespace {

constexpr std::string_view kTarget = "client::net::control";

// ---- the wire: building and reading the messages this connection handles itself ----

ClientMsg hello(std::string_view token, std::string_view name) {
  return proto::control::client::Hello{
      .version = control::kProtocolVersion, .token = std::string(token), .name = std::string(name)};
}

ClientMsg ping(std::uint32_t nonce) { return proto::control::client::Ping{.nonce = nonce}; }

std::optional<std::uint32_t> pong_nonce(const ServerMsg& message) {
  if (const auto* pong = std::get_if<proto::control::server::Pong>(&message)) return pong->nonce;
  return std::nullopt;
}

std::string codec_text(const proto::control::ControlError& error) { return error.text(); }

std::string render(const ServerMsg& message) { return proto::control::render(message); }

// ---- the threads ----

// What the pinger needs to know of the reader: the instant the last line arrived, as ticks of the
// connection's clock, and whether the reader waits for room in the incoming queue (then it reads
// nothing, so nothing heard is no sign of a silent server). Written by the reader, read by the pinger.
struct LastHeard {
  std::atomic<rt::Duration::rep> at{0};
  std::atomic<bool> paused{false};
};

void heard_at(LastHeard& heard, rt::Instant at) {
  heard.at.store(at.time_since_epoch().count(), std::memory_order_relaxed);
}

// Queues `message`, waiting while the queue is full: the socket is not read meanwhile, so the kernel's
// buffers and then TCP hold the server back. A wait counts as hearing the server when it ends; a send
// that finds room leaves the line's arrival as the last thing heard (the clock read after it could
// already be past a silence that began meanwhile). False once nobody takes messages any more.
bool queue_message(rt::Sender<ServerMsg>& out, ServerMsg message, const rt::Clock& clock, LastHeard& heard) {
  // The reader is the queue's only sender: room seen now is still there at the send.
  if (!out.is_full()) return out.send(std::move(message)).has_value();
  heard.paused.store(true);
  const bool sent = out.send(std::move(message)).has_value();
  heard_at(heard, clock.now());
  heard.paused.store(false);
  return sent;
}

// "control-rx": reads lines until the connection ends and queues every server message except the
// answers to this connection's own keep-alives. Every line read, whatever it holds, counts as heard.
void run_reader(BufferedReader reader, rt::Sender<ServerMsg> out, const rt::Clock& clock, control::SharedWriter writer,
                std::shared_ptr<LastHeard> heard) {
  DropLog drops(clock);
  std::string line;
  for (;;) {
    auto got = control::read_line(reader, line);
    if (!got) {
      log::warn(kTarget, "control connection failed", {{"error", got.error().message()}});
      writer->ended.record(got.error());
      reader.socket().shutdown_both();
      return;
    }
    if (!*got) {
      log::debug(kTarget, "control connection closed");
      writer->ended.closed_by_peer();
      return;
    }
    heard_at(*heard, clock.now());
    if (!proto::utf8::valid(line)) {
      drops.note("non-UTF-8 control line", "");
      continue;
    }
    auto message = proto::control::decode_line(line);
    if (!message) {
      drops.note("invalid control line", codec_text(message.error()));
      continue;
    }
    if (auto nonce = pong_nonce(*message); nonce && (*nonce & control::kPingNonceBit)) continue;
    if (!queue_message(out, std::move(*message), clock, *heard)) return;  // nobody listens any more
  }
}

// "control-ping": one Ping per interval until the stop channel closes or a send fails. Before each
// Ping it checks that something arrived within three intervals (a reader waiting for room in the
// queue is not listening, and its wait is not the server's silence); when nothing did, it records the
// silence and shuts the socket down, which ends the reader as a close by the server would (and
// releases a write blocked on the silent peer).
void run_pinger(rt::Receiver<std::monostate> stop, std::chrono::milliseconds interval, control::SharedWriter writer,
                std::shared_ptr<const LastHeard> heard, const rt::Clock& clock) {
  const auto quiet_limit = 3 * interval;
  std::uint32_t n = 0;
  for (;;) {
    auto woken = stop.recv_timeout(interval);
    if (woken || woken.error() != rt::RecvError::Timeout) return;
    const bool paused = heard->paused.load();
    const rt::Instant last{rt::Duration(heard->at.load(std::memory_order_relaxed))};
    if (!paused && clock.now() - last >= quiet_limit) {
      const NetError silent = NetError::silent(quiet_limit);
      log::warn(kTarget, "control connection silent, closing it", {{"error", silent.message()}});
      writer->ended.record(silent);
      writer->stream.shutdown_both();
      return;
    }
    auto sent = control::send(*writer, ping(n | control::kPingNonceBit));
    ++n;
    if (!sent) {
      log::debug(kTarget, "control ping failed, pinger stopping", {{"error", sent.error().message()}});
      return;
    }
  }
}

}  // namespace

namespace control {

void EndCause::record(NetError error) {
  std::lock_guard lock(mutex_);
  if (std::exchange(ended_, true) || error.peer_ended()) return;
  cause_ = std::move(error);
}

void EndCause::closed_by_peer() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

std::optional<NetError> EndCause::get() const {
  std::lock_guard lock(mutex_);
  return cause_;
}

std::expected<void, NetError> write_msg(const Socket& stream, const ClientMsg& message) {
  auto line = proto::control::encode_line(message);
  if (!line) return std::unexpected(NetError::control(codec_text(line.error())));
  if (auto wrote = stream.write_all(*line); !wrote) return std::unexpected(NetError::io(wrote.error()));
  return {};
}

std::expected<void, NetError> send(Writer& writer, const ClientMsg& message) {
  std::lock_guard lock(writer.mutex);
  if (writer.failed) {
    return std::unexpected(NetError::io(
        IoError(std::make_error_code(std::errc::not_connected), "control connection closed after a failed write")));
  }
  auto wrote = write_msg(writer.stream, message);
  if (!wrote) {
    writer.failed = true;
    writer.ended.record(wrote.error());
    writer.stream.shutdown_both();  // ends the reader, so the session learns the connection is gone
  }
  return wrote;
}

}  // namespace control

struct Control::State {
  // Closes the queue first, which releases a reader waiting for room, so that it can be joined.
  ~State() { incoming.close(); }

  rt::Receiver<ServerMsg> incoming;
  SocketAddr peer;
  control::SharedWriter writer;
  // Stopped when dropped: the pinger by closing its stop channel, the reader by shutting the socket down.
  rt::NamedThread ping_thread;
  rt::NamedThread rx_thread;
};

Control::Control(std::unique_ptr<State> state) : state_(std::move(state)) {}
Control::Control(Control&&) noexcept = default;
Control& Control::operator=(Control&&) noexcept = default;
Control::~Control() = default;

rt::Receiver<ServerMsg>& Control::incoming() { return state_->incoming; }
const SocketAddr& Control::peer() const { return state_->peer; }
const control::SharedWriter& Control::writer() const { return state_->writer; }
std::optional<NetError> Control::end_cause() const { return state_->writer->ended.get(); }

std::expected<void, NetError> Control::send(const ClientMsg& message) {
  return control::send(*state_->writer, message);
}

std::expected<void, NetError> Control::chat_with_files(std::string_view text, std::span<const std::uint64_t> files) {
  return send(proto::control::client::ChatSend{.channel_id = std::nullopt,
                                               .text = std::string(text),
                                               .files = std::vector<std::uint64_t>(files.begin(), files.end()),
                                               .reply_to = std::nullopt});
}

std::expected<void, NetError> Control::chat_in(std::uint32_t channel_id, std::string_view text,
                                               std::span<const std::uint64_t> files,
                                               std::optional<std::uint64_t> reply_to) {
  return send(proto::control::client::ChatSend{.channel_id = channel_id,
                                               .text = std::string(text),
                                               .files = std::vector<std::uint64_t>(files.begin(), files.end()),
                                               .reply_to = reply_to});
}

namespace {

std::unexpected<NetError> io_failure(IoError error) { return std::unexpected(NetError::io(std::move(error))); }

// A connected stream with the handshake's time limits.
std::expected<Socket, NetError> open_stream(const SocketAddr& server, const ControlOptions& options) {
  auto stream = connect_tcp(server, options.connect_timeout);
  if (!stream) return io_failure(stream.error());
  if (auto set = stream->set_nodelay(true); !set) return io_failure(set.error());
  if (auto set = stream->set_write_timeout(options.write_timeout); !set) return io_failure(set.error());
  if (auto set = stream->set_read_timeout(options.handshake_timeout); !set) return io_failure(set.error());
  return std::move(*stream);
}

// Sends Hello and reads the server's first line: its Welcome, or the refusal it stands for.
std::expected<proto::control::server::Welcome, NetError> handshake(const Socket& stream, BufferedReader& reader,
                                                                   std::string_view token, std::string_view name) {
  // A link the server resets is one it closed.
  const auto closed_or = [](NetError error) {
    return std::unexpected(error.peer_ended() ? NetError::handshake_closed() : std::move(error));
  };
  if (auto wrote = control::write_msg(stream, hello(token, name)); !wrote) return closed_or(std::move(wrote.error()));

  std::string line;
  auto got = control::read_line(reader, line);
  if (!got) return closed_or(std::move(got.error()));
  if (!*got) return std::unexpected(NetError::handshake_closed());
  if (!proto::utf8::valid(line)) return std::unexpected(NetError::unexpected("non-UTF-8 line"));
  auto message = proto::control::decode_line(line);
  if (!message) return std::unexpected(NetError::control(codec_text(message.error())));
  if (const auto* error = std::get_if<proto::control::server::Error>(&*message)) {
    if (error->message.find("protocol version mismatch") != std::string::npos) {
      return std::unexpected(NetError::server_too_old(error->message));
    }
    return std::unexpected(NetError::rejected(error->message));
  }
  auto* welcome = std::get_if<proto::control::server::Welcome>(&*message);
  if (!welcome) return std::unexpected(NetError::unexpected(render(*message)));
  return std::move(*welcome);
}

// "control-ping" over `writer`, stopped by closing its stop channel.
std::expected<rt::NamedThread, NetError> start_pinger(control::SharedWriter writer, std::shared_ptr<LastHeard> heard,
                                                      const ControlOptions& options) {
  auto [stop_tx, stop_rx] = rt::bounded<std::monostate>(1);
  auto thread = rt::try_spawn_named(
      "control-ping", [stop = std::move(stop_rx), interval = options.ping_interval, writer = std::move(writer),
                       heard = std::move(heard), clock = options.clock]() mutable {
        run_pinger(std::move(stop), interval, std::move(writer), std::move(heard), *clock);
      });
  if (!thread) return io_failure(IoError(thread.error()));
  thread->on_stop([stop = std::move(stop_tx)]() mutable { stop.close(); });
  return std::move(*thread);
}

// "control-rx" over `reader`, stopped by shutting `socket` (the same connection) down.
std::expected<rt::NamedThread, NetError> start_reader(BufferedReader reader, Socket socket, rt::Sender<ServerMsg> out,
                                                      control::SharedWriter writer, std::shared_ptr<LastHeard> heard,
                                                      const ControlOptions& options) {
  auto thread =
      rt::try_spawn_named("control-rx", [reader = std::move(reader), out = std::move(out), clock = options.clock,
                                         writer = std::move(writer), heard = std::move(heard)]() mutable {
        run_reader(std::move(reader), std::move(out), *clock, std::move(writer), std::move(heard));
      });
  if (!thread) return io_failure(IoError(thread.error()));
  thread->on_stop([socket = std::move(socket)]() mutable { socket.shutdown_both(); });
  return std::move(*thread);
}

control::Welcome welcome_of(proto::control::server::Welcome welcome) {
  return control::Welcome{
      .user_id = welcome.user_id,
      .session_id = welcome.session_id,
      .udp_port = welcome.udp_port,
      .channels = std::move(welcome.channels),
      .users = std::move(welcome.users),
      .person_id = welcome.person_id,
      .server_name = std::move(welcome.server_name),
  };
}

}  // namespace

std::expected<Control::Connected, NetError> Control::connect(const SocketAddr& server, std::string_view token,
                                                             std::string_view name, const ControlOptions& options) {
  auto stream = TRY(open_stream(server, options));
  auto second = stream.duplicate();
  if (!second) return io_failure(second.error());
  BufferedReader reader(std::move(*second));
  auto welcome = TRY(handshake(stream, reader, token, name));

  if (auto set = stream.set_read_timeout(std::nullopt); !set) return io_failure(set.error());
  if (auto set = reader.socket().set_read_timeout(std::nullopt); !set) return io_failure(set.error());
  auto peer = stream.peer_addr();
  if (!peer) return io_failure(peer.error());
  auto third = stream.duplicate();
  if (!third) return io_failure(third.error());

  auto state = std::make_unique<State>();
  state->peer = *peer;
  state->writer = std::make_shared<control::Writer>();
  state->writer->stream = std::move(stream);

  // From here on a failure destroys `state`, which stops what was started.
  auto heard = std::make_shared<LastHeard>();
  heard_at(*heard, options.clock->now());
  state->ping_thread = TRY(start_pinger(state->writer, heard, options));
  auto [in_tx, in_rx] = rt::bounded<ServerMsg>(control::kIncomingQueue);
  state->incoming = std::move(in_rx);
  state->rx_thread = TRY(
      start_reader(std::move(reader), std::move(*third), std::move(in_tx), state->writer, std::move(heard), options));
  return Connected{Control(std::move(state)), welcome_of(std::move(welcome))};
}

}  // namespace dovrin::net
