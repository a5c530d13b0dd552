/*
 * Gives tests blocking loopback sockets with a time limit on reads: newline-framed control traffic
 * over TCP, binary datagrams over UDP, and a one-shot transfer exchange. Control messages are
 * encoded and then go through the same line writer as hand-written text. Incoming TCP bytes
 * collect in a buffer that outlives a single call; lines are cut from it first and decoded second.
 * The transfer helper borrows the connection and its line writer but reads the descriptor itself,
 * because file bytes need not form lines.
 */
#include "tests/tools/testserver/raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace dovrin::testserver::testing {
namespace {
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
// A negative wait is raised to 0, because poll would take it as no time limit at all. A timeout
// and a poll error both give false, while a closed peer counts as readable and is left for recv to
// report.
bool wait_readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count()))) > 0;
}
}  // namespace

RawControl::RawControl(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto a = loopback(port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
}

RawControl::~RawControl() {
  if (fd_ >= 0) ::close(fd_);
}

void RawControl::send_line(const std::string& line) {
  const std::string bytes = line + "\n";
  std::size_t done = 0;
  // send may accept only part of the bytes, so the loop resumes at the offset in done.
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
  // could end the test process.
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void RawControl::send(const proto::control::ClientMsg& msg) {
  auto line = proto::control::encode_line(msg);
  std::string text = *line;
  // The last character of the encoded line is dropped because send_line appends the newline
  // itself.
  text.pop_back();
  send_line(text);
}

std::optional<std::string> RawControl::line(std::chrono::milliseconds wait) {
  // One deadline covers the whole loop, so a line that trickles in piece by piece cannot stretch
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with a wait of 0. With "a\nb" buffered, this returns "a" and keeps "b" as the start of
    // the next line.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string out = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return out;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_readable(fd_, left)) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<proto::control::ServerMsg> RawControl::next(std::chrono::milliseconds wait) {
  auto l = line(wait);
  if (!l) return std::nullopt;
  auto msg = proto::control::decode_line(*l);
  // Throwing keeps a bad line apart from a timeout or a close, which both give none.
  if (!msg) throw std::runtime_error("undecodable server line: " + *l);
  return *msg;
}

bool RawControl::closed_by_server(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_readable(fd_, left)) return false;
    // The end of the stream shows only after pending bytes are read. They go into buffer_, so
    // line() can still return them later.
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<proto::control::server::Welcome> RawControl::hello(const std::string& name, const std::string& token,
                                                                 std::uint8_t version) {
  send(proto::control::client::Hello{.version = version, .token = token, .name = name});
  // Only the first reply is examined. An Error in place of the Welcome gives none and is used up
  // here.
  auto m = next();
  if (!m) return std::nullopt;
  if (auto* w = std::get_if<proto::control::server::Welcome>(&*m)) return *w;
  return std::nullopt;
}

RawUdp::RawUdp(std::uint16_t server_port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const auto a = loopback(server_port);
  ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

RawUdp::~RawUdp() {
  if (fd_ >= 0) ::close(fd_);
}

void RawUdp::send(const std::vector<std::uint8_t>& bytes) { ::send(fd_, bytes.data(), bytes.size(), 0); }

void RawUdp::send(std::uint8_t kind, std::uint32_t id, std::uint16_t seq, std::uint32_t ts,
                  const std::vector<std::uint8_t>& payload) {
  // The header takes 12 bytes, with id, seq and ts written high byte first. The sequence number
  // sits at bytes 6 and 7, so 258 becomes 1, 2.
  std::vector<std::uint8_t> b = {1,
                                 kind,
                                 static_cast<std::uint8_t>(id >> 24),
                                 static_cast<std::uint8_t>(id >> 16),
                                 static_cast<std::uint8_t>(id >> 8),
                                 static_cast<std::uint8_t>(id),
                                 static_cast<std::uint8_t>(seq >> 8),
                                 static_cast<std::uint8_t>(seq),
                                 static_cast<std::uint8_t>(ts >> 24),
                                 static_cast<std::uint8_t>(ts >> 16),
                                 static_cast<std::uint8_t>(ts >> 8),
                                 static_cast<std::uint8_t>(ts)};
  b.insert(b.end(), payload.begin(), payload.end());
  send(b);
}

std::optional<std::vector<std::uint8_t>> RawUdp::receive(std::chrono::milliseconds wait) {
  if (!wait_readable(fd_, wait)) return std::nullopt;
  std::vector<std::uint8_t> b(2048);
  const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
  // An empty datagram is valid, so a count of 0 gives an empty vector, whereas on the TCP sockets
  // 0 means closed.
  if (n < 0) return std::nullopt;
  b.resize(static_cast<std::size_t>(n));
  return b;
}

std::string transfer(std::uint16_t port, const std::string& request_line, const std::string& upload,
                     std::chrono::milliseconds wait) {
  RawControl c(port);
  c.send_line(request_line);
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool sent = upload.empty();
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A timeout ends the loop just as a close does, and the caller gets whatever had arrived by
    // then.
    if (left.count() <= 0 || !wait_readable(c.fd(), left)) break;
    char chunk[65536];
    const ssize_t n = ::recv(c.fd(), chunk, sizeof chunk, 0);
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
    // The search covers everything received so far, because the Ready line may be split across two
    // reads. That text stays in received, so the sent flag is what keeps the upload from going out
    // twice.
    if (!sent && received.find("{\"type\":\"Ready\"}\n") != std::string::npos) {
      sent = true;
      std::size_t done = 0;
      while (done < upload.size()) {
        const ssize_t m = ::send(c.fd(), upload.data() + done, upload.size() - done, MSG_NOSIGNAL);
        if (m <= 0) break;
        done += static_cast<std::size_t>(m);
      }
    }
  }
  return received;
}

}  // namespace dovrin::testserver::testing
