#pragma once
// The protocol test server: control connections and transfers on one TCP port, the media relay on a
// UDP port, both on 127.0.0.1 unless another address is given. It behaves as a chat server does (see
// world.h) and carries fault knobs for tests: datagram loss, delay, jitter and reordering, closing a
// client's control connection, stalling transfers and sending raw lines.
//
// Threads: "srv-accept" takes connections; one "srv-conn" per connection reads its lines (or serves
// its transfer) and one "srv-write" per control connection writes what the world addresses to it, in
// order; "srv-udp" relays datagrams and "srv-delay" sends the ones a fault holds back.

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <string>
#include <vector>

#include "runtime/thread.h"
#include "proto/voice.h"
#include "tools/testserver/faults.h"
#include "tools/testserver/video_frames.h"
#include "tools/testserver/video_loss.h"
#include "tools/testserver/seed.h"
#include "tools/testserver/world.h"

namespace dovrin::testserver {

class SocketReader;

struct ServerConfig {
  Seed seed = minimal_seed();
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  FaultConfig faults;
  VideoLoss video_loss;                   // on top of `faults`, for video first sends
  std::function<std::uint64_t()> now_ms;  // Unix milliseconds; the system clock when empty
  std::uint64_t session_seed = 0;         // 0: taken from the clock
};

struct ServerStats {
  RelayStats relay;
  std::uint64_t control_connections = 0;
  std::uint64_t lines_in = 0;
  std::uint64_t lines_refused = 0;  // undecodable lines answered with an error
  std::uint64_t lines_throttled = 0;
  std::uint64_t transfers = 0;
  std::uint64_t transfers_refused = 0;
};

class TestServer {
 public:
  static constexpr std::size_t max_line = 65'536;

  // Binds both ports and starts serving, or says why it could not.
  static std::expected<std::unique_ptr<TestServer>, std::string> start(ServerConfig config);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Closes every connection and joins every thread. Called by the destructor.
  void stop();

  std::uint16_t port() const { return port_; }
  std::uint16_t udp_port() const { return udp_port_; }
  const std::string& address() const { return address_; }

  // Fault knobs; each takes effect for what arrives after the call.
  void set_faults(const FaultConfig& faults);
  // Video loss; its pattern starts over with the call.
  void set_video_loss(const VideoLoss& loss);
  // Per sender and stream: video datagrams relayed, resent and dropped by the video loss.
  std::map<std::pair<std::uint32_t, proto::control::Stream>, VideoRelayStats> video_stats() const;
  // Per sender, stream and receiver: the video frames relayed to that receiver.
  std::map<VideoFrameTally::Key, std::uint64_t> video_frames() const;
  // The first and the last frame number relayed, by the same keys.
  std::map<VideoFrameTally::Key, std::pair<std::uint16_t, std::uint16_t>> video_frame_numbers() const;
  // Ends a user's control connection as if the server had dropped it. False when no such user.
  bool close_control(std::uint32_t user_id);
  // Queues one line (a newline is added) for a user, ahead of nothing and behind what is queued.
  bool send_raw_line(std::uint32_t user_id, std::string line);
  // While set, transfers stop after this many bytes of their data (0: before their first reply) and
  // hold their connection open without a word until the stall is lifted or the server stops.
  void set_transfer_stall(std::optional<std::uint64_t> after_bytes);
  // While set, photo requests are answered as a server from before photos does: with a control error
  // line that is no transfer reply.
  void set_photos_unknown(bool unknown) { photos_unknown_.store(unknown); }

  ServerStats stats() const;
  std::vector<proto::control::UserInfo> users() const;
  // Runs `f` with the world under the server's lock (for tests that look at the state).
  void inspect(const std::function<void(const World&)>& f) const;
  // Where uploaded files and photos are kept while the server runs.
  const std::filesystem::path& storage() const { return storage_; }

 private:
  struct Session;
  struct Connection;
  // One transfer connection's exchange, with one overload per request kind.
  struct TransferLink;

  TestServer() = default;
  void accept_loop();
  void serve(std::shared_ptr<Connection> conn);
  void serve_control(const std::shared_ptr<Connection>& conn, SocketReader& reader, const std::string& first_line);
  void serve_transfer(const std::shared_ptr<Connection>& conn, SocketReader& reader, const std::string& first_line);
  void deliver(std::vector<Delivery> out);
  void udp_loop();
  // A media datagram to relay: its receivers, its bytes as they see them (the sender's user id in place
  // of its session id), and for video the frame it belongs to (see `video_frame`).
  struct Relayed {
    std::vector<std::uint32_t> targets;
    std::vector<std::uint8_t> bytes;
    std::optional<std::tuple<std::uint32_t, proto::control::Stream, std::uint16_t, bool>> video;
  };
  // Counts a received datagram and learns its sender's address; what to relay, nothing when it is not
  // relayed (malformed, from an unknown session, a keep-alive, or lost to the video loss).
  std::optional<Relayed> take_datagram(std::span<const std::uint8_t> bytes, const sockaddr_storage& from,
                                       socklen_t from_len);
  // Relays one datagram to one receiver through the fault plan: lost, sent now, or queued for later.
  void relay_to(std::uint32_t target, const Relayed& relayed);
  // Applies the video loss to one datagram of `user` (under the world lock): true to drop it.
  bool drop_video(std::uint32_t user, const proto::voice::Datagram& datagram);
  // A video datagram's sender, stream, frame number and resend flag; nothing for other datagrams.
  static std::optional<std::tuple<std::uint32_t, proto::control::Stream, std::uint16_t, bool>> video_frame(
      std::uint32_t user, const proto::voice::Datagram& datagram);
  void delay_loop();
  void send_datagram(std::uint32_t user_id, const std::vector<std::uint8_t>& bytes);
  bool stall_point(std::uint64_t bytes_done);
  std::uint64_t now_ms() const;

  std::string address_;
  std::uint16_t port_ = 0;
  std::uint16_t udp_port_ = 0;
  int listen_fd_ = -1;
  int udp_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the accept and relay loops
  std::function<std::uint64_t()> clock_;
  std::filesystem::path storage_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> photos_unknown_{false};

  mutable std::mutex world_mutex_;  // guards world_, sessions_, udp_addresses_, stats_, video_loss_
  std::unique_ptr<World> world_;
  std::map<std::uint32_t, std::shared_ptr<Session>> sessions_;        // by user id
  std::map<std::uint32_t, std::vector<std::uint8_t>> udp_addresses_;  // user id → sockaddr bytes
  ServerStats stats_;

  std::mutex conns_mutex_;  // guards conns_
  std::vector<std::shared_ptr<Connection>> conns_;

  std::mutex fault_mutex_;  // guards faults_
  FaultPlan faults_;
  VideoLossPlan video_loss_;
  VideoFrameTally video_frames_;  // guarded by world_mutex_

  struct Delayed {
    std::chrono::steady_clock::time_point due;
    std::uint64_t order;
    std::uint32_t user_id;
    std::vector<std::uint8_t> bytes;
    bool operator>(const Delayed& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  std::mutex delay_mutex_;  // guards delayed_
  std::condition_variable delay_cv_;
  std::vector<Delayed> delayed_;  // a min-heap by due time
  std::uint64_t delay_order_ = 0;

  std::mutex stall_mutex_;  // guards stall_
  std::condition_variable stall_cv_;
  std::optional<std::uint64_t> stall_;

  rt::NamedThread accept_thread_;
  rt::NamedThread udp_thread_;
  rt::NamedThread delay_thread_;
};

}  // namespace dovrin::testserver
