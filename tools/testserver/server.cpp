/*
 * Runs a chat, transfer and media relay server on one TCP and one UDP port. start binds both and
 * launches accept_loop, udp_loop and delay_loop. Each TCP connection gets a thread in serve, where
 * its first line decides between a long control session and a single transfer. World answers
 * control lines, and deliver queues the results on each Session for its writer thread. Datagrams
 * pass through take_datagram and relay_to, then leave at once or by way of delay_loop.
 * world_mutex_ guards the world, sessions, UDP addresses and counters.
 */
#include "tools/testserver/server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>

#include "proto/control.h"
#include "proto/transfer.h"
#include "proto/transfer_msg.h"
#include "proto/video.h"
#include "proto/voice.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::testserver {
namespace control = proto::control;
namespace transfer = proto::transfer;
namespace voice = proto::voice;

namespace {
constexpr std::string_view kLog = "tools::testserver";
}  // namespace

// Reads lines and raw bytes from one socket, keeping what was read past a line's end.
class SocketReader {
 public:
  explicit SocketReader(int fd) : fd_(fd) {}

  // Closed stands for an orderly end as well as a receive error, and an unfinished last line is
  // not handed out. After TooLong the bytes are still buffered, so the caller has to give up the
  // connection.
  enum class Status { Line, Closed, TooLong };
  // The next line without its "\n" (a final "\r" is left for the decoder).
  Status line(std::string& out, std::size_t limit) {
    for (;;) {
      // The search comes before the size test: a complete line is returned even when a large
      // amount of later input, such as upload bytes, is already buffered behind it.
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        out.assign(buffer_, 0, nl);
        buffer_.erase(0, nl + 1);
        return Status::Line;
      }
      if (buffer_.size() > limit) return Status::TooLong;
      if (!fill()) return Status::Closed;
    }
  }
  // Exactly `n` bytes into `sink`, in pieces; false when the connection ends first.
  template <typename Sink>
  bool bytes(std::uint64_t n, Sink&& sink) {
    while (n > 0) {
      // Bytes that came in together with the request line are used up before the socket is read
      // again; without this the start of an upload would be lost.
      if (buffer_.empty() && !fill()) return false;
      // Never takes more than is still wanted, so input after the n bytes stays buffered. For n =
      // 20000 with 300 bytes buffered, the first piece is 300 and the next at most 16384. The sink
      // can also end the transfer by returning false.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size()));
      if (!sink(std::string_view(buffer_).substr(0, take))) return false;
      buffer_.erase(0, take);
      n -= take;
    }
    return true;
  }

 private:
  // Appends to the buffer and keeps what is there, so a line may be put together from several
  // reads.
  bool fill() {
    char chunk[16384];
    for (;;) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
      }
      // A signal that interrupts the call says nothing about the connection, so the read is tried
      // again.
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
  }
  int fd_;
  std::string buffer_;
};

namespace {
// A send may take only part of the bytes, so the loop cuts off what went out and goes on.
// MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would end
// the process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A message that cannot be encoded becomes an empty string, and send_all writes nothing for that.
std::string line_of(const control::ServerMsg& msg) {
  auto line = control::encode_line(msg);
  return line ? *line : std::string();
}

// Two lowercase digits per byte, high half first: the byte 163 is 10 * 16 + 3 and gives "a3".
std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// Owns the accepted socket. The descriptor is closed only when the last shared_ptr goes, so its
// number cannot be reused while serve or stop still works with it.
struct TestServer::Connection {
  int fd = -1;
  rt::NamedThread thread;
  // Set as the last step of serve; accept_loop reads it to find threads it can join without a long
  // wait.
  std::atomic<bool> finished{false};
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

// The outgoing side of a control connection. Any thread may push lines, while one writer thread
// does the sending, so a slow client holds up neither the world's lock nor other users. The
// descriptor is borrowed from the Connection.
struct TestServer::Session {
  int fd = -1;
  std::uint32_t user_id = 0;
  std::mutex mutex;  // guards queue and closed
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
  rt::NamedThread writer;

  void push(std::string line) {
    {
      std::lock_guard lock(mutex);
      // Once closed, lines are dropped, so the queue cannot grow after the writer has gone.
      if (closed) return;
      queue.push_back(std::move(line));
    }
    cv.notify_one();
  }
  // Only marks the end; lines already queued are still written before the writer returns.
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    cv.notify_one();
  }
  void write_loop() {
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return closed || !queue.empty(); });
        // The wait also ends on close, but the loop returns only when nothing is queued. That is
        // how a last error line still reaches the client.
        if (queue.empty()) return;
        line = std::move(queue.front());
        queue.pop_front();
      }
      // The send runs without the mutex, so push does not block behind the network. On failure the
      // shutdown that follows also wakes the reader in serve_control, which then takes the user
      // out of the world.
      if (!send_all(fd, line)) {
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(mutex);
        closed = true;
        queue.clear();
        return;
      }
    }
  }
};

// When a later step fails, the early return destroys the half-built server, and stop copes with
// that: it checks each descriptor and joins only threads that were started.
std::expected<std::unique_ptr<TestServer>, std::string> TestServer::start(ServerConfig config) {
  if (sodium_init() < 0) return std::unexpected("cannot start libsodium");
  std::unique_ptr<TestServer> s(new TestServer());
  s->address_ = config.address;
  s->clock_ = config.now_ms ? config.now_ms : [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  // A fixed session_seed gives the world the same seed on each run; 0 takes the clock's value
  // instead.
  const std::uint64_t session_seed = config.session_seed != 0 ? config.session_seed : s->clock_();
  s->world_ = std::make_unique<World>(std::move(config.seed), s->clock_, session_seed);
  s->faults_.reset(config.faults);
  s->video_loss_.reset(config.video_loss);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(config.port);
  if (::inet_pton(AF_INET, config.address.c_str(), &addr.sin_addr) != 1) {
    return std::unexpected("not an IPv4 address: " + config.address);
  }
  s->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(s->listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s->listen_fd_, 64) != 0) {
    return std::unexpected(std::string("cannot listen on ") + config.address + ": " + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  ::getsockname(s->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is read back from the socket because a configured port of 0 lets the system choose
  // one.
  s->port_ = ntohs(addr.sin_port);

  s->udp_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The media socket uses the same address with a port chosen by the system. Clients learn it
  // through the world's answer to Hello, which is given udp_port_.
  addr.sin_port = 0;
  if (::bind(s->udp_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(std::string("cannot bind the media port: ") + std::strerror(errno));
  }
  len = sizeof addr;
  ::getsockname(s->udp_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  s->udp_port_ = ntohs(addr.sin_port);
  // Asks for 4 << 20 = 4194304 bytes in each direction so that bursts of video datagrams have room
  // to queue. The system may grant less, and the server runs on either way.
  const int buffer = 4 << 20;
  ::setsockopt(s->udp_fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(s->udp_fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);

  s->wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  char dir_template[] = "/tmp/dovrin-testserver-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return std::unexpected("cannot make a storage folder");
  s->storage_ = dir_template;

  // The threads use a plain pointer, which holds because the destructor calls stop and stop joins
  // them.
  TestServer* raw = s.get();
  s->accept_thread_ = rt::spawn_named("srv-accept", [raw] { raw->accept_loop(); });
  s->udp_thread_ = rt::spawn_named("srv-udp", [raw] { raw->udp_loop(); });
  s->delay_thread_ = rt::spawn_named("srv-delay", [raw] { raw->delay_loop(); });
  log::info(kLog, "listening", {{"address", s->address_}, {"port", s->port_}, {"udp_port", s->udp_port_}});
  return s;
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  // Only the first call does the work, so the destructor after an explicit stop returns at once.
  // The flag is set before any wake-up, because each loop tests it on waking.
  if (stopping_.exchange(true)) return;
  const std::uint64_t one = 1;
  // The counter is never read back, so the descriptor stays readable and this one write wakes both
  // accept_loop and udp_loop.
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  {
    std::lock_guard lock(stall_mutex_);
    stall_.reset();
  }
  stall_cv_.notify_all();
  {
    // The delay thread tests the flag under this mutex: taking it here means the thread has either not
    // tested it yet or is already waiting, so the notification cannot fall in between.
    std::lock_guard lock(delay_mutex_);
  }
  delay_cv_.notify_all();
  // The accept thread goes first: after this join no connection can be added, so the copy taken
  // below is complete.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lock(conns_mutex_);
    conns = conns_;
  }
  // Shutting the sockets down ends blocked reads and writes. All are shut before the first join,
  // so the connections wind down side by side.
  for (auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
  {
    std::lock_guard lock(conns_mutex_);
    conns_.clear();
  }
  if (udp_thread_.joinable()) udp_thread_.join();
  if (delay_thread_.joinable()) delay_thread_.join();
  // The shared descriptors are closed only after the threads that poll and send on them have
  // ended.
  for (int* fd : {&listen_fd_, &udp_fd_, &wake_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  std::error_code ec;
  if (!storage_.empty()) std::filesystem::remove_all(storage_, ec);
}

std::uint64_t TestServer::now_ms() const { return clock_(); }

void TestServer::accept_loop() {
  for (;;) {
    // revents starts at 0, so after a poll interrupted by a signal the loop sees nothing to accept
    // and polls again.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<Connection>();
    conn->fd = fd;
    std::lock_guard lock(conns_mutex_);
    // Forget connections that have ended.
    std::erase_if(conns_, [](const auto& c) {
      if (!c->finished) return false;
      // The join is short, since `finished` is the last thing serve sets. Ended connections are
      // cleared when the next one arrives, or by stop.
      if (c->thread.joinable()) c->thread.join();
      return true;
    });
    // The thread holds its own shared_ptr, which keeps the socket open for as long as serve runs.
    conn->thread = rt::spawn_named("srv-conn", [this, conn] { serve(conn); });
    conns_.push_back(conn);
  }
}

// A connection is not told apart by port but by its first line: Hello starts a control session, a
// transfer request is served once, and anything else gets one error line before the connection
// ends.
void TestServer::serve(std::shared_ptr<Connection> conn) {
  SocketReader reader(conn->fd);
  std::string first;
  if (reader.line(first, max_line) == SocketReader::Status::Line) {
    auto client = control::decode_client_line(first);
    if (client && std::holds_alternative<control::client::Hello>(*client)) {
      serve_control(conn, reader, first);
    } else if (transfer::decode_request(first)) {
      serve_transfer(conn, reader, first);
    } else {
      const std::string why = client ? "expected Hello first" : client.error().text();
      send_all(conn->fd, line_of(World::error(why)));
    }
  }
  ::shutdown(conn->fd, SHUT_RDWR);
  conn->finished = true;
}

void TestServer::deliver(std::vector<Delivery> out) {
  // Called with world_mutex_ held, so every user's lines keep the world's order.
  for (auto& d : out) {
    // A user without a session is skipped. Pushing only queues the line, so nothing here waits for
    // a socket.
    auto it = sessions_.find(d.user_id);
    if (it != sessions_.end()) it->second->push(line_of(d.msg));
  }
}

void TestServer::serve_control(const std::shared_ptr<Connection>& conn, SocketReader& reader,
                               const std::string& first_line) {
  // Taken without a check because serve has already decoded this same line as a Hello.
  const auto hello = std::get<control::client::Hello>(*control::decode_client_line(first_line));
  auto session = std::make_shared<Session>();
  session->fd = conn->fd;
  {
    // Joining, registering and queueing the first lines happen under one lock, so no other user's
    // event can slip in between and reach the newcomer first.
    std::lock_guard lock(world_mutex_);
    ++stats_.control_connections;
    auto accepted = world_->hello(hello, udp_port_);
    if (!accepted) {
      log::info(kLog, "hello refused", {{"reason", accepted.error()}});
      send_all(conn->fd, line_of(World::error(accepted.error())));
      return;
    }
    session->user_id = accepted->user_id;
    sessions_[session->user_id] = session;
    // The writer does not run yet; these lines wait in the session's queue until it starts.
    deliver(std::move(accepted->out));
  }
  log::info(kLog, "user connected", {{"user_id", session->user_id}, {"name", hello.name}});
  session->writer = rt::spawn_named("srv-write", [session] { session->write_loop(); });

  Bucket lines(200, 10);  // bursts of 200 lines, then 100 a second
  std::uint64_t last_throttle_notice = 0;
  std::string line;
  for (;;) {
    const auto status = reader.line(line, max_line);
    if (status == SocketReader::Status::TooLong) {
      session->push(line_of(World::error("control line longer than 65536 bytes")));
      break;
    }
    if (status == SocketReader::Status::Closed) break;
    // Taken after the blocking read and released at the end of each round, so an idle client does
    // not hold up the world.
    std::lock_guard lock(world_mutex_);
    ++stats_.lines_in;
    const std::uint64_t now = now_ms();
    // A throttled line is counted in lines_in as well, but it is neither decoded nor handled, and
    // the connection stays open.
    if (!lines.take(now)) {
      ++stats_.lines_throttled;
      // Limits the notice to one a second: after one at 5000 ms, a refused line at 5400 ms is
      // dropped silently and one at 6000 ms is answered again.
      if (now - last_throttle_notice >= 1000) {
        last_throttle_notice = now;
        session->push(line_of(World::error("too many messages, slow down")));
      }
      continue;
    }
    auto msg = control::decode_client_line(line);
    if (!msg) {
      ++stats_.lines_refused;
      session->push(line_of(World::error(msg.error().text())));
      continue;
    }
    deliver(world_->handle(session->user_id, *msg));
  }
  {
    std::lock_guard lock(world_mutex_);
    // The session leaves the map before the world reports the disconnect, so what deliver sends
    // goes to the users who remain.
    sessions_.erase(session->user_id);
    udp_addresses_.erase(session->user_id);
    deliver(world_->disconnect(session->user_id));
  }
  log::info(kLog, "user disconnected", {{"user_id", session->user_id}});
  session->close();
  // The writer uses the connection's descriptor, so it has to end before serve lets go of the
  // connection.
  session->writer.join();
}

// Holds a transfer once bytes_done reaches the limit, until the limit is lifted or raised or the
// server stops. False means stopping, and the caller gives up. The test falls between pieces: with
// a limit of 20000, send_bytes passes at 0 and 16384 and waits at 32768.
bool TestServer::stall_point(std::uint64_t bytes_done) {
  std::unique_lock lock(stall_mutex_);
  if (!stall_ || bytes_done < *stall_) return !stopping_;
  stall_cv_.wait(lock, [&] { return stopping_ || !stall_ || bytes_done < *stall_; });
  return !stopping_;
}

// The exchange of one transfer connection after its request line: the replies it writes and the bytes
// it moves, honouring the stall knob.
struct TestServer::TransferLink {
  // The references are borrowed from serve_transfer, which keeps the link on its stack for one
  // request.
  TestServer& server;
  int fd;
  SocketReader& reader;

  bool reply(const transfer::TransferReply& r) const { return send_all(fd, transfer::encode_reply(r)); }

  // Takes world_mutex_ itself, so it is called after ask has returned. The reply goes out once the
  // lock is released, so a slow client does not hold up the world.
  void refuse(const std::string& why) const {
    {
      std::lock_guard lock(server.world_mutex_);
      ++server.stats_.transfers_refused;
    }
    reply(transfer::reply::Refused{.message = why});
  }

  // Receives an upload's bytes into `path` (and `keep`, when given); false when the client stops early.
  bool receive(std::uint64_t size, const std::filesystem::path& path, std::string* keep) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t done = 0;
    return reader.bytes(size, [&](std::string_view piece) {
      // The stall is tested before the piece is written, with the count of bytes already stored. A
      // failed write also ends the transfer, through the stream's state in the return value.
      if (!server.stall_point(done)) return false;
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (keep) keep->append(piece);
      done += piece.size();
      return static_cast<bool>(out);
    });
  }

  // Sends in pieces of at most 16384 bytes so that the stall and a stop can take effect midway:
  // 40000 bytes go out as 16384, 16384 and 7232.
  bool send_bytes(const std::string& bytes) const {
    std::uint64_t done = 0;
    while (done < bytes.size()) {
      if (!server.stall_point(done)) return false;
      const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 16384);
      if (!send_all(fd, std::string_view(bytes).substr(done, piece))) return false;
      done += piece;
    }
    return true;
  }

  // What `question` answers of the world, asked under its lock.
  template <typename F>
  auto ask(F&& question) const {
    // The answer is returned by value, so callers can go on using it after the lock is released.
    std::lock_guard lock(server.world_mutex_);
    return question(*server.world_);
  }

  // Sets (or, empty, clears) the photo of `session_id`'s user and tells the others, under the world's lock.
  std::expected<void, std::string> set_photo(std::uint32_t session_id, const std::string& hash) const {
    std::lock_guard lock(server.world_mutex_);
    // On refusal TRY returns the world's error and nothing is delivered. Otherwise the change and
    // its announcement share one lock, which keeps them in order with other events.
    auto out = TRY(server.world_->set_avatar_photo(session_id, hash));
    server.deliver(std::move(out));
    return {};
  }

  void on(const transfer::request::Upload& r) const;
  void on(const transfer::request::Download& r) const;
  void on(const transfer::request::UploadAvatar& r) const;
  void on(const transfer::request::RemoveAvatar& r) const;
  void on(const transfer::request::AvatarPhoto& r) const;
};

// Permission is asked before Ready, so a refused client sends no bytes. The file gets its id only
// after all bytes have arrived; an upload that breaks off leaves no entry in the world.
void TestServer::TransferLink::on(const transfer::request::Upload& r) const {
  const auto ok = ask([&](World& w) { return w.check_upload(r.session_id, r.channel_id, r.size); });
  if (!ok) return refuse(ok.error());
  if (!reply(transfer::reply::Ready{})) return;
  // The descriptor number is unique among open connections, so two uploads running at once write
  // to different files.
  const auto part = server.storage_ / ("upload-" + std::to_string(fd) + "-" + std::to_string(server.now_ms()));
  if (!receive(r.size, part, nullptr)) {
    std::filesystem::remove(part);
    return;
  }
  const auto id = ask([&](World& w) { return w.add_file(r.session_id, r.channel_id, r.name, r.size, r.mime); });
  if (!id) {
    std::filesystem::remove(part);
    return refuse(id.error());
  }
  // The final name is built from the id, which is how Download finds the file again. Both names
  // lie in the same folder, so the rename moves no data.
  std::filesystem::rename(part, server.storage_ / ("file-" + std::to_string(*id)));
  reply(transfer::reply::Uploaded{.file_id = *id});
}

void TestServer::TransferLink::on(const transfer::request::Download& r) const {
  const auto info = ask([&](World& w) { return w.file_for_download(r.session_id, r.file_id); });
  if (!info) return refuse(info.error());
  // The file is read whole before the reply, because Sending has to state the size first.
  const auto bytes = read_file(server.storage_ / ("file-" + std::to_string(r.file_id)));
  if (!bytes) return refuse("file is gone");
  if (!reply(transfer::reply::Sending{.name = info->name, .size = bytes->size(), .mime = info->mime})) return;
  send_bytes(*bytes);
}

void TestServer::TransferLink::on(const transfer::request::UploadAvatar& r) const {
  const auto ok = ask([&](World& w) { return w.check_avatar_upload(r.session_id, r.size, r.mime); });
  if (!ok) return refuse(ok.error());
  if (!reply(transfer::reply::Ready{})) return;
  std::string photo;
  const auto part = server.storage_ / ("avatar-upload-" + std::to_string(fd));
  // The bytes go to disk and into `photo` together, since the picture test and the digest need
  // them in memory.
  if (!receive(r.size, part, &photo)) {
    std::filesystem::remove(part);
    return;
  }
  if (!transfer::sniff_image(photo)) {
    std::filesystem::remove(part);
    return refuse("not a picture");
  }
  // A photo's name: the first 16 bytes of its SHA-256 digest, as clients check it.
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(photo.data()), photo.size());
  // 16 bytes make 32 hex digits. As the name comes from the content, uploading the same picture
  // twice ends in the same file.
  const std::string hash = hex(digest, 16);
  // The file is in place before set_photo tells the others, so a client that asks for the new
  // photo right away can find it.
  std::filesystem::rename(part, server.storage_ / ("avatar-" + hash));
  const auto out = set_photo(r.session_id, hash);
  if (!out) return refuse(out.error());
  reply(transfer::reply::AvatarSet{.hash = hash});
}

// Clears the user's photo in the world only; the stored picture file is left until stop removes
// the folder.
void TestServer::TransferLink::on(const transfer::request::RemoveAvatar& r) const {
  const auto out = set_photo(r.session_id, "");
  if (!out) return refuse(out.error());
  reply(transfer::reply::AvatarSet{.hash = ""});
}

void TestServer::TransferLink::on(const transfer::request::AvatarPhoto& r) const {
  const auto hash = ask([&](World& w) { return w.avatar_photo_of(r.session_id, r.person_id); });
  if (!hash) return refuse(hash.error());
  // The client asks for a photo by hash. If the person has changed it since, the request is
  // refused, so the client does not get a different picture under the old name.
  if (*hash != r.hash) return refuse("that photo was replaced");
  const auto bytes = read_file(server.storage_ / ("avatar-" + *hash));
  if (!bytes) return refuse("no such photo");
  const auto mime = transfer::sniff_image(*bytes);
  if (!reply(transfer::reply::Sending{
          .name = *hash, .size = bytes->size(), .mime = std::string(mime.value_or("image/png"))})) {
    return;
  }
  send_bytes(*bytes);
}

void TestServer::serve_transfer(const std::shared_ptr<Connection>& conn, SocketReader& reader,
                                const std::string& first_line) {
  {
    std::lock_guard lock(world_mutex_);
    ++stats_.transfers;
  }
  // A stall of 0 bytes takes hold here, before any reply, which lets a test see a server that
  // accepts a transfer and stays silent.
  if (!stall_point(0)) return;
  const auto request = *transfer::decode_request(first_line);
  const bool photo_request = std::holds_alternative<transfer::request::UploadAvatar>(request) ||
                             std::holds_alternative<transfer::request::RemoveAvatar>(request) ||
                             std::holds_alternative<transfer::request::AvatarPhoto>(request);
  if (photo_request && photos_unknown_.load()) {
    // What a server from before photos answers: a control error line, not a transfer reply.
    send_all(conn->fd, line_of(World::error("unknown request")));
    return;
  }
  const TransferLink link{*this, conn->fd, reader};
  // Picks the matching `on` overload at compile time; a new request type without one does not
  // compile.
  std::visit([&](const auto& r) { link.on(r); }, request);
}

// Addresses are learned from incoming datagrams, so a user who has sent none yet is skipped and
// not counted. The address is copied under the lock and the send happens outside it.
void TestServer::send_datagram(std::uint32_t user_id, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> address;
  {
    std::lock_guard lock(world_mutex_);
    auto it = udp_addresses_.find(user_id);
    if (it == udp_addresses_.end()) return;
    address = it->second;
    ++stats_.relay.relayed;
  }
  ::sendto(udp_fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(address.data()),
           static_cast<socklen_t>(address.size()));
}

std::optional<TestServer::Relayed> TestServer::take_datagram(std::span<const std::uint8_t> bytes,
                                                             const sockaddr_storage& from, socklen_t from_len) {
  std::lock_guard lock(world_mutex_);
  ++stats_.relay.received;
  auto datagram = voice::parse(bytes);
  if (!datagram) {
    ++stats_.relay.malformed;
    return std::nullopt;
  }
  const auto user = world_->user_of_session(datagram->header.id);
  if (!user) {
    ++stats_.relay.unknown;
    return std::nullopt;
  }
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&from);
  // Every datagram of a known session renews the address, keep-alives included, so a client can
  // receive before it sends media and can move to another port.
  udp_addresses_[*user].assign(raw, raw + from_len);
  if (datagram->header.kind == voice::PacketKind::KeepAlive) {
    ++stats_.relay.keep_alives;
    return std::nullopt;
  }
  Relayed relayed;
  relayed.targets = world_->media_targets(*user, datagram->header.kind);
  // This loss is decided once for the datagram, so all receivers miss it together. The faults in
  // relay_to are drawn for each receiver's copy.
  if (drop_video(*user, *datagram)) return std::nullopt;
  relayed.video = video_frame(*user, *datagram);
  // Receivers see the sender's user id where the sender wrote its session id.
  relayed.bytes.assign(bytes.begin(), bytes.end());
  // The id is written with its highest byte first: user 258 gives 0, 0, 1, 2. The rest of the
  // datagram is passed on unchanged.
  relayed.bytes[2] = static_cast<std::uint8_t>(*user >> 24);
  relayed.bytes[3] = static_cast<std::uint8_t>(*user >> 16);
  relayed.bytes[4] = static_cast<std::uint8_t>(*user >> 8);
  relayed.bytes[5] = static_cast<std::uint8_t>(*user);
  return relayed;
}

void TestServer::relay_to(std::uint32_t target, const Relayed& relayed) {
  FaultDecision d;
  {
    std::lock_guard lock(fault_mutex_);
    // The generator has its own mutex because set_faults may replace the plan from another thread.
    // Each copy takes one decision, so the order of targets is part of the repeatable pattern.
    d = faults_.next();
  }
  if (d.drop) {
    std::lock_guard lock(world_mutex_);
    ++stats_.relay.lost;
    return;
  }
  if (relayed.video) {
    std::lock_guard lock(world_mutex_);
    const auto& [sender, stream, frame, resend] = *relayed.video;
    video_frames_.sent(sender, stream, frame, resend, target);
  }
  // A copy without delay skips the heap and can overtake a waiting one. That is what reorders: a
  // copy held for 30 ms leaves after one that arrives 10 ms later with no delay.
  if (d.delay.count() == 0) {
    send_datagram(target, relayed.bytes);
    return;
  }
  {
    std::lock_guard lock(world_mutex_);
    ++stats_.relay.delayed;
    if (d.reordered) ++stats_.relay.reordered;
  }
  {
    std::lock_guard lock(delay_mutex_);
    delayed_.push_back({std::chrono::steady_clock::now() + d.delay, delay_order_++, target, relayed.bytes});
    // std::greater puts the smallest element in front, where delay_loop looks for the next
    // deadline. Both sides must use the same comparison, or the heap loses its order.
    std::push_heap(delayed_.begin(), delayed_.end(), std::greater<>());
  }
  delay_cv_.notify_one();
}

void TestServer::udp_loop() {
  // A UDP payload over IPv4 is at most 65507 bytes, so no datagram is cut short.
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    pollfd fds[2] = {{udp_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const ssize_t got =
        ::recvfrom(udp_fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got < 0) continue;
    const auto relayed = take_datagram(std::span(buffer.data(), static_cast<std::size_t>(got)), from, from_len);
    if (!relayed) continue;
    for (std::uint32_t target : relayed->targets) relay_to(target, *relayed);
  }
}

void TestServer::delay_loop() {
  std::unique_lock lock(delay_mutex_);
  while (!stopping_) {
    if (delayed_.empty()) {
      delay_cv_.wait(lock, [&] { return stopping_ || !delayed_.empty(); });
      continue;
    }
    const auto due = delayed_.front().due;
    if (std::chrono::steady_clock::now() < due) {
      // The loop looks at the front again after waking, because a new copy may be due sooner:
      // while one waits 80 ms, another with 20 ms can arrive and must go first.
      delay_cv_.wait_until(lock, due);
      continue;
    }
    std::pop_heap(delayed_.begin(), delayed_.end(), std::greater<>());
    Delayed d = std::move(delayed_.back());
    delayed_.pop_back();
    // The copy has left the heap, so the lock can be dropped. send_datagram takes world_mutex_,
    // and relay_to can queue more meanwhile.
    lock.unlock();
    send_datagram(d.user_id, d.bytes);
    lock.lock();
  }
}

std::optional<std::tuple<std::uint32_t, proto::control::Stream, std::uint16_t, bool>> TestServer::video_frame(
    std::uint32_t user, const voice::Datagram& datagram) {
  const auto kind = datagram.header.kind;
  // Other kinds give nullopt, which callers take as "not video": drop_video lets them through and
  // relay_to does not tally them.
  if (kind != voice::PacketKind::ScreenVideo && kind != voice::PacketKind::CameraVideo) return std::nullopt;
  const auto p = datagram.payload;
  if (p.size() < proto::video::header_len) return std::nullopt;  // the receivers' reader refuses it
  const auto stream =
      kind == voice::PacketKind::ScreenVideo ? proto::control::Stream::Screen : proto::control::Stream::Camera;
  // The frame number is two bytes, high byte first: 1 and 44 give 256 + 44 = 300. The size test
  // above has to come before these reads.
  return std::tuple(user, stream, static_cast<std::uint16_t>(p[0] << 8 | p[1]),
                    (p[6] & proto::video::flag_resend) != 0);
}

// Called from take_datagram with world_mutex_ held, which also guards video_loss_; set_video_loss
// takes the same lock.
bool TestServer::drop_video(std::uint32_t user, const voice::Datagram& datagram) {
  const auto video = video_frame(user, datagram);
  if (!video) return false;
  const auto& [sender, stream, frame, resend] = *video;
  return video_loss_.drop(sender, stream, frame, resend);
}

void TestServer::set_video_loss(const VideoLoss& loss) {
  std::lock_guard lock(world_mutex_);
  video_loss_.reset(loss);
}

std::map<std::pair<std::uint32_t, proto::control::Stream>, VideoRelayStats> TestServer::video_stats() const {
  std::lock_guard lock(world_mutex_);
  return video_loss_.stats();
}

std::map<VideoFrameTally::Key, std::uint64_t> TestServer::video_frames() const {
  std::lock_guard lock(world_mutex_);
  return video_frames_.frames();
}

std::map<VideoFrameTally::Key, std::pair<std::uint16_t, std::uint16_t>> TestServer::video_frame_numbers() const {
  std::lock_guard lock(world_mutex_);
  return video_frames_.numbers();
}

void TestServer::set_faults(const FaultConfig& faults) {
  std::lock_guard lock(fault_mutex_);
  faults_.reset(faults);
}

bool TestServer::close_control(std::uint32_t user_id) {
  std::lock_guard lock(world_mutex_);
  // A session in the map still has its socket open, since serve_control removes the entry before
  // it returns. The shutdown makes its read end, and the usual disconnect path does the rest.
  auto it = sessions_.find(user_id);
  if (it == sessions_.end()) return false;
  ::shutdown(it->second->fd, SHUT_RDWR);
  return true;
}

bool TestServer::send_raw_line(std::uint32_t user_id, std::string line) {
  std::lock_guard lock(world_mutex_);
  auto it = sessions_.find(user_id);
  if (it == sessions_.end()) return false;
  // The line is not checked or encoded, so a test can send what the protocol would refuse. It
  // joins the same queue as normal lines and keeps its place among them.
  line.push_back('\n');
  it->second->push(std::move(line));
  return true;
}

void TestServer::set_transfer_stall(std::optional<std::uint64_t> after_bytes) {
  {
    std::lock_guard lock(stall_mutex_);
    stall_ = after_bytes;
  }
  // Wakes all waiting transfers, and each compares its own byte count with the new limit: after a
  // change from 0 to 50000, one that has moved 16384 bytes goes on.
  stall_cv_.notify_all();
}

ServerStats TestServer::stats() const {
  std::lock_guard lock(world_mutex_);
  return stats_;
}

std::vector<control::UserInfo> TestServer::users() const {
  std::lock_guard lock(world_mutex_);
  return world_->users();
}

void TestServer::inspect(const std::function<void(const World&)>& f) const {
  std::lock_guard lock(world_mutex_);
  // Runs under the world's lock, so control lines and datagrams wait until `f` returns. A
  // reference kept beyond that is no longer guarded.
  f(*world_);
}

}  // namespace dovrin::testserver
