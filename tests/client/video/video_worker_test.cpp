/*
 * Exercises the video worker from its queues to its sockets. The bench tests apply commands by
 * hand to the worker's state and read the result directly; the live tests run the real thread,
 * feed it through VideoTx, and watch what comes back over UDP, the control connection, the log and
 * the outlet. Frames, commands and datagrams travel in separate queues, and a command wakes the
 * thread by a null entry in the datagram queue. Where the order of steps matters, a live test
 * waits for the outlet to show one before it starts the next.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "client/video/worker/channels.h"
#include "client/video/worker/take_datagrams.h"
#include "fragment_reader.h"
#include "proto/video.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace dovrin::video {
namespace {

using namespace std::chrono_literals;
using proto::voice::Header;
using proto::voice::PacketKind;
namespace client = proto::control::client;

// Keeps what the thread hands out; `take` decides whether frames are taken.
class Recorder final : public VideoOutlet {
 public:
  // Consulted only after recording: a refused frame still lands in frames, which lets a test wait
  // for the refusal itself.
  bool take = true;
  bool frame(std::uint32_t user, Stream stream, reassemble::Frame&& f) override {
    std::lock_guard lock(mutex_);
    frames.emplace_back(user, stream, std::move(f));
    changed_.notify_all();
    return take;
  }
  // Unlike the other two callbacks this one does not notify, so it does not by itself end a
  // wait().
  void keyframe(Stream stream) override {
    std::lock_guard lock(mutex_);
    keyframes.push_back(stream);
  }
  void report(VideoReport r) override {
    std::lock_guard lock(mutex_);
    reports.push_back(std::move(r));
    changed_.notify_all();
  }
  // Waits (up to 5 s) until `done` holds under the lock.
  template <typename F>
  bool wait(F done) {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it may read the lists but must not call anything
    // that locks again, such as frame(). The time limit turns a silent thread into a failed
    // assertion instead of a hang.
    return changed_.wait_for(lock, 5s, [&] { return done(); });
  }

  std::vector<std::tuple<std::uint32_t, Stream, reassemble::Frame>> frames;
  std::vector<Stream> keyframes;
  std::vector<VideoReport> reports;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The thread's state machine without its thread: commands applied by hand on a manual clock.
struct Bench {
  rt::ManualClock clock;
  std::pair<VideoTx, VideoThread> channels = worker::video_channels(nullptr, nullptr);
  // Refers into channels, so channels has to be declared first, and a copied Bench would still
  // refer to the old one. The clock comes before both because the thread object keeps a pointer to
  // it.
  VideoThread& thread = channels.second;
  worker::State state;
  Recorder outlet;
  Bench() { thread.clock = &clock; }
  void apply(VideoMsg m) { thread.command(state, std::move(m), outlet); }
};

OutFrame out_frame(std::size_t len, bool key, std::optional<std::int64_t> token = std::nullopt, std::uint32_t ts = 0) {
  return OutFrame{token, testing::pattern(len), std::nullopt, ts, key, false};
}

// The result says whether the datagram was video, not whether it was queued: voice and keep-alive
// give false, while malformed and dropped video still gives true and shows up only in the
// counters.
TEST(VideoTx, DatagramsAreSortedCountedAndNeverBlock) {
  auto [tx, thread] = worker::video_channels(nullptr, nullptr);
  const std::vector<std::uint8_t> voice{1, 2, 3}, malformed{0, 0, 0, 0, 0, 0, 0, 0, 9};
  EXPECT_FALSE(tx.datagram(Header{1, 0, 0, PacketKind::Audio}, voice));
  EXPECT_FALSE(tx.datagram(Header{1, 0, 0, PacketKind::KeepAlive}, {}));
  EXPECT_EQ(tx.counters()->malformed, 0u);
  EXPECT_TRUE(tx.datagram(Header{1, 0, 0, PacketKind::CameraVideo}, malformed));  // frag 0 of 0
  EXPECT_EQ(tx.counters()->malformed, 1u);
  // Fragment layout, high byte first: frame (2 bytes), fragment index (2), fragment count (2),
  // flags, one more byte, then data. The malformed one above has a count of 0.
  const std::vector<std::uint8_t> ok{0, 0, 0, 0, 0, 1, 0, 0, 9};
  for (int i = 0; i < 2048; ++i) ASSERT_TRUE(tx.datagram(Header{1, 0, 0, PacketKind::ScreenVideo}, ok));
  EXPECT_EQ(tx.counters()->datagrams_dropped, 0u);
  // Nothing drains the queue here, so entry 2049 finds it full. The malformed datagram took no
  // slot, or one of the 2048 would have been dropped.
  EXPECT_TRUE(tx.datagram(Header{1, 0, 0, PacketKind::ScreenVideo}, ok));
  EXPECT_EQ(tx.counters()->datagrams_dropped, 1u);
}

TEST(VideoTx, AFullFrameQueueDropsFramesButNotCommands) {
  auto [tx, thread] = worker::video_channels(nullptr, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(tx.cmd(VideoMsg::CameraFrame{out_frame(10, false)}));
  EXPECT_FALSE(tx.cmd(VideoMsg::CameraFrame{out_frame(10, false)}));
  EXPECT_EQ(tx.counters()->messages_dropped, 1u);
  // Frames and commands wait in different queues, so a full frame queue costs a frame but does not
  // lose a change of state such as this one.
  EXPECT_TRUE(tx.cmd(VideoMsg::Watch{7}));
  EXPECT_EQ(thread.commands.len(), 1u);
  EXPECT_EQ(thread.frames.len(), 64u);
  thread.commands.close();
  EXPECT_FALSE(tx.cmd(VideoMsg::Watch{8}));  // thread gone: not counted
  EXPECT_EQ(tx.counters()->messages_dropped, 1u);
}

// A command's wake-up sits in the datagram queue among the datagrams: the pass it wakes takes every
// datagram queued, before and after other wake-ups, instead of leaving them for the next wait.
TEST(VideoTx, APassWokenByACommandTakesEveryQueuedDatagram) {
  auto [tx, thread] = worker::video_channels(nullptr, nullptr);
  const std::vector<std::uint8_t> fragment{0, 0, 0, 0, 0, 1, 1, 0, 7};
  ASSERT_TRUE(tx.cmd(VideoMsg::Watch{5}));
  ASSERT_TRUE(tx.datagram(Header{5, 900, 0, PacketKind::ScreenVideo}, fragment));
  ASSERT_TRUE(tx.cmd(VideoMsg::Cameras{{6}}));
  ASSERT_TRUE(tx.datagram(Header{6, 1800, 1, PacketKind::CameraVideo}, fragment));
  ASSERT_TRUE(tx.cmd(VideoMsg::Watch{std::nullopt}));

  auto first = thread.datagrams.try_recv();
  ASSERT_TRUE(first);
  ASSERT_EQ(*first, nullptr);  // the wait ended on the first command's wake-up
  std::vector<std::uint32_t> senders;
  // Takes the entry that ended the wait and whatever is queued behind it. Null entries are passed
  // over and not counted, so only the two datagrams make up the result.
  const auto taken = worker::take_datagrams(std::move(*first), thread.datagrams,
                                            [&](const VideoPacket& p) { senders.push_back(p.sender); });
  EXPECT_EQ(taken, 2u);
  EXPECT_EQ(senders, (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(thread.datagrams.len(), 0u);

  // The datagram that ended the wait comes first.
  ASSERT_TRUE(tx.datagram(Header{6, 2700, 2, PacketKind::CameraVideo}, fragment));
  ASSERT_TRUE(tx.datagram(Header{5, 2700, 3, PacketKind::ScreenVideo}, fragment));
  auto datagram = thread.datagrams.try_recv();
  ASSERT_TRUE(datagram);
  senders.clear();
  worker::take_datagrams(std::move(*datagram), thread.datagrams,
                         [&](const VideoPacket& p) { senders.push_back(p.sender); });
  EXPECT_EQ(senders, (std::vector<std::uint32_t>{6, 5}));
}

TEST(VideoThreadCommands, SendersGetTheirRatesAndEveryChangeIsLogged) {
  Bench b;
  log::CaptureSink logs;
  struct Case {
    VideoMsg msg;
    Stream stream;
    std::optional<double> rate;
    std::string field;
  };
  // Rates are in bytes per second. The screen rate steps up between 59 and 60 fps, from 1,125,000
  // (9 Mbit/s) to 1,875,000 (15 Mbit/s), so the first two cases sit on either side of the step. A
  // message without a value removes the sender.
  Case cases[] = {
      {VideoMsg::Sharing{59}, Stream::Screen, 1'125'000.0, "Some(59)"},
      {VideoMsg::Sharing{60}, Stream::Screen, 1'875'000.0, "Some(60)"},
      {VideoMsg::Sharing{std::nullopt}, Stream::Screen, std::nullopt, "None"},
      {VideoMsg::Camera{Quality::Sd}, Stream::Camera, 112'500.0, "Some(Sd)"},
      {VideoMsg::Camera{Quality::Hd}, Stream::Camera, 281'250.0, "Some(Hd)"},
      {VideoMsg::Camera{std::nullopt}, Stream::Camera, std::nullopt, "None"},
  };
  for (auto& c : cases) {
    logs.clear();
    b.apply(std::move(c.msg));
    auto* sender = b.state.outgoing.sender(c.stream);
    EXPECT_EQ(sender != nullptr, c.rate.has_value());
    if (sender) {
      EXPECT_EQ(sender->rate(), *c.rate);
    }
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, c.stream == Stream::Screen ? "video: sharing" : "video: camera");
    EXPECT_EQ(records[0].field(c.stream == Stream::Screen ? "fps" : "quality"), c.field);
  }
  logs.clear();
  b.apply(VideoMsg::Cameras{{3, 1}});
  b.apply(VideoMsg::Watch{9});
  ASSERT_EQ(logs.records().size(), 2u);
  EXPECT_EQ(logs.records()[0].field("users"), "[3, 1]");
  EXPECT_EQ(logs.records()[1].field("user"), "Some(9)");
}

TEST(VideoThreadCommands, WatchingAgainStartsTheScreenAfreshAndCameraListsKeepReassemblers) {
  Bench b;
  b.apply(VideoMsg::Watch{5});
  // Use this reference only up to the next Watch, which puts a new reassembler in place; the
  // checks after it look the screen up again.
  auto& first = b.state.receiving.screen->second;
  const std::vector<std::uint8_t> body(10, 1);
  first.push(0, 0, 1, 1, 0, body, b.clock.now());
  ASSERT_EQ(first.poll(b.clock.now(), 150ms).frames.size(), 1u);
  ASSERT_FALSE(first.waiting());
  b.apply(VideoMsg::Watch{5});
  EXPECT_TRUE(b.state.receiving.screen->second.waiting());
  EXPECT_EQ(b.state.receiving.screen->second.stats().packets, 0u);

  b.apply(VideoMsg::Cameras{{1, 2}});
  b.state.receiving.cameras.at(1).push(0, 0, 1, 0, 0, body, b.clock.now());
  b.apply(VideoMsg::Cameras{{1, 2}});
  EXPECT_EQ(b.state.receiving.cameras.at(1).stats().packets, 1u);
  // A restart applies only to cameras already in the list: 1 starts over with 0 packets, while 4
  // was not listed and is not added.
  b.apply(VideoMsg::RestartCameras{{1, 4}});
  EXPECT_EQ(b.state.receiving.cameras.at(1).stats().packets, 0u);
  EXPECT_FALSE(b.state.receiving.cameras.contains(4));
  b.apply(VideoMsg::Cameras{{2}});
  EXPECT_FALSE(b.state.receiving.cameras.contains(1));
  EXPECT_TRUE(b.state.receiving.cameras.contains(2));
}

TEST(VideoThreadCommands, AcknowledgementsReachTheLinkOnlyForTheOwnCamera) {
  Bench b;
  b.apply(VideoMsg::Acked{Stream::Camera, 0});  // camera off: nothing
  b.apply(VideoMsg::Camera{Quality::Hd});
  b.thread.link->encoder_key_frame(90);
  // A new sender numbers its frames from 0, so these two are frames 0 and 1. The acknowledgements
  // below use those numbers, while 11 and 12 are the tokens handed back.
  b.apply(VideoMsg::CameraFrame{out_frame(100, true, 11, 90)});
  b.apply(VideoMsg::CameraFrame{out_frame(100, false, 12, 180)});
  EXPECT_EQ(b.thread.link->sender_key(), 91u);
  // Screen and camera number their frames separately, so a screen's 1 must not be taken for the
  // camera's frame 1.
  b.apply(VideoMsg::Acked{Stream::Screen, 1});  // screens are never acknowledged
  EXPECT_FALSE(b.thread.link->confirmed());
  b.apply(VideoMsg::Acked{Stream::Camera, 1});
  EXPECT_TRUE(b.thread.link->confirmed());
  EXPECT_EQ(b.thread.link->take().tokens, (std::vector<std::int64_t>{11, 12}));
  b.apply(VideoMsg::Camera{Quality::Sd});  // a camera change starts the bookkeeping over
  EXPECT_FALSE(b.thread.link->confirmed());
  EXPECT_EQ(b.thread.link->sender_key(), 0u);
}

TEST(PushFrame, RefusedFramesAreLoggedAndDiscardsAskForAKeyFrame) {
  Bench b;
  log::CaptureSink logs;
  b.apply(VideoMsg::ScreenFrame{out_frame(10, true)});  // no sender: dropped quietly
  EXPECT_TRUE(logs.records().empty());
  b.apply(VideoMsg::Sharing{30});
  b.apply(VideoMsg::ScreenFrame{out_frame(0, false)});
  ASSERT_EQ(logs.with_message("video frame refused: empty frame").size(), 1u);
  EXPECT_EQ(logs.with_message("video frame refused: empty frame")[0].field("stream"), "Screen");
  // 200 kB queued at 1.125 MB/s is more than 150 ms: the next frame discards it.
  b.apply(VideoMsg::ScreenFrame{out_frame(200'000, false)});
  // The backlog is measured before a frame is added, so the big one goes in without a discard. It
  // then stands at 200,000 + 170 x 8 = 201,360 bytes, about 179 ms, against a limit of 168,750
  // bytes.
  EXPECT_TRUE(b.outlet.keyframes.empty());
  b.apply(VideoMsg::ScreenFrame{out_frame(10, false)});
  EXPECT_EQ(b.outlet.keyframes, std::vector<Stream>{Stream::Screen});
}

TEST(Receiving, ScreensAreNeverAcknowledgedNorAskedForARefresh) {
  rt::ManualClock clock;
  const auto t = clock.now();
  Receiving r;
  r.screen.emplace(5, Reassembler(t - 10s));
  r.set_cameras(std::vector<std::uint32_t>{6}, t - 10s);
  const std::vector<std::uint8_t> body(10, 1);
  for (auto* re : {&r.screen->second, &r.cameras.at(6)}) re->push(0, 0, 1, 1, 0, body, t);
  EXPECT_EQ(r.poll(t, 150ms).frames.size(), 2u);
  auto acks = r.poll(t + 1ms, 150ms).messages;  // both acknowledge, only the camera says so
  EXPECT_EQ(acks, (std::vector<proto::control::ClientMsg>{client::VideoAck{6, 0, Stream::Camera}}));
  // Frame 1 never completes: both give it up and ask for a refresh; the screen asks for a key frame.
  for (auto* re : {&r.screen->second, &r.cameras.at(6)}) re->push(2, 0, 1, 0, 0, body, t + 2ms);
  // Frame 2 came at t + 2ms, so this poll falls 500 ms after the gap showed. The screen's message
  // comes before the camera's.
  const auto m = r.poll(t + 502ms, 150ms).messages;
  EXPECT_EQ(m, (std::vector<proto::control::ClientMsg>{client::KeyframeRequest{5, Stream::Screen},
                                                       client::LtrRefreshRequest{6, Stream::Camera}}));
}

TEST(Receiving, NacksNameTheUserAndStream) {
  rt::ManualClock clock;
  const auto t = clock.now();
  Receiving r;
  r.set_cameras(std::vector<std::uint32_t>{6}, t);
  const auto body = testing::pattern(3 * 1180);
  auto& re = r.cameras.at(6);
  re.push(0, 0, 1, 1, 0, std::span(body).first(10), t);
  // Fragment 2 of 3 arrives alone, which reveals that 0 and 1 are missing; 25 ms later they are
  // asked for.
  re.push(1, 2, 3, 0, 0, std::span(body).first(1180), t);
  const auto m = r.poll(t + 25ms, 150ms).messages;
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0], proto::control::ClientMsg(client::VideoNack{6, 1, {0, 1}, Stream::Camera}));
}

// The thread itself, on real sockets: a UDP peer plays the server's media port, a socket pair the
// control connection.
struct Live {
  net::Socket udp{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  int control_fds[2] = {-1, -1};
  Recorder outlet;
  std::optional<VideoTx> tx;
  // The thread reaches outlet through this, so a Live must stay in place while it runs, and the
  // destructor joins it before the members go.
  rt::NamedThread thread;

  Live() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system choose a free one; local_addr() then tells
    // the voice socket where to send.
    EXPECT_EQ(::bind(udp.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto socket = net::VoiceSocket::create(*udp.local_addr(), 77);
    EXPECT_TRUE(socket);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control_fds), 0);
    auto writer = std::make_shared<net::control::Writer>();
    writer->stream = net::Socket(control_fds[0]);
    auto [t, body] = worker::video_channels(*socket, writer);
    tx.emplace(std::move(t));
    thread = rt::spawn_named("video", [body = std::move(body), this]() mutable { body.run(outlet); });
  }
  ~Live() {
    // Dropping the sender is what makes run() return, so it has to come before the join, which
    // would otherwise not end.
    tx.reset();
    thread.join();
    ::close(control_fds[1]);
  }
  // Silence for 5 s gives nullopt, a failed receive an empty vector. One call returns one
  // datagram, and the 2000 bytes exceed a full 1188-byte fragment with its packet header.
  std::optional<std::vector<std::uint8_t>> recv_udp() {
    pollfd p{udp.fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return std::nullopt;
    std::vector<std::uint8_t> d(2000);
    const auto n = ::recv(udp.fd(), d.data(), d.size(), 0);
    d.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return d;
  }
  // Reads byte by byte so that nothing past the newline is taken from the stream. The 5 s apply to
  // each byte; a timeout or a closed connection returns what has arrived so far, possibly nothing.
  std::string read_control_line() {
    std::string line;
    char c;
    pollfd p{control_fds[1], POLLIN, 0};
    while (::poll(&p, 1, 5000) == 1 && ::read(control_fds[1], &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
};

TEST(VideoThread, SendsPacedFragmentsDeliversFramesAndAsksForRepair) {
  Live live;
  ASSERT_TRUE(live.tx->cmd(VideoMsg::Sharing{30}));
  const auto body = testing::pattern(3000);
  ASSERT_TRUE(live.tx->cmd(VideoMsg::ScreenFrame{OutFrame{std::nullopt, body, std::nullopt, 4500, true, false}}));
  std::vector<std::uint8_t> got;
  for (int k = 0; k < 3; ++k) {
    const auto d = live.recv_udp();
    ASSERT_TRUE(d);
    const auto parsed = proto::voice::parse(*d);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.kind, PacketKind::ScreenVideo);
    EXPECT_EQ(parsed->header.seq, k);
    EXPECT_EQ(parsed->header.ts, 4500u);
    const auto f = testing::read_fragment(parsed->payload);
    EXPECT_EQ(f.flags, 1);
    got.insert(got.end(), f.piece.begin(), f.piece.end());
  }
  EXPECT_EQ(got, body);

  // A watched screen: a complete key frame is handed out; the stream of an unwatched user is not.
  ASSERT_TRUE(live.tx->cmd(VideoMsg::Watch{5}));
  const std::vector<std::uint8_t> fragment{0, 0, 0, 0, 0, 1, 1, 0, 7, 7, 7};
  ASSERT_TRUE(live.tx->datagram(Header{5, 900, 0, PacketKind::ScreenVideo}, fragment));
  ASSERT_TRUE(live.tx->datagram(Header{6, 900, 0, PacketKind::ScreenVideo}, fragment));
  ASSERT_TRUE(live.outlet.wait([&] { return !live.outlet.frames.empty(); }));
  {
    // These names refer into frames, which may reallocate when another frame is recorded, so the
    // block ends before the next datagram is sent.
    const auto& [user, stream, frame] = live.outlet.frames[0];
    EXPECT_EQ(user, 5u);
    EXPECT_EQ(frame.data, (std::vector<std::uint8_t>{7, 7, 7}));
  }
  // A frame the outlet refuses is counted and the stream waits: a key frame is asked for.
  live.outlet.take = false;
  const std::vector<std::uint8_t> next{0, 1, 0, 0, 0, 1, 0, 0, 8};
  ASSERT_TRUE(live.tx->datagram(Header{5, 1800, 1, PacketKind::ScreenVideo}, next));
  EXPECT_NE(live.read_control_line().find("KeyframeRequest"), std::string::npos);
  ASSERT_TRUE(
      live.outlet.wait([&] { return !live.outlet.reports.empty() && live.outlet.reports.back().undelivered == 1; }));
  const auto report = live.outlet.reports.back();
  EXPECT_EQ(report.unwanted, 1u);
  ASSERT_TRUE(report.screen_sender);
  EXPECT_EQ(report.screen_sender->fragments_sent, 3u);
  ASSERT_TRUE(report.screen);
  // This counts what was handed to the outlet, the refused frame included; undelivered counts the
  // refusal.
  EXPECT_EQ(report.screen->second.delivered, 2u);
  EXPECT_FALSE(report.camera_sender);
}

TEST(StreamTally, FirstAndLastFollowSerialOrderAcrossTheWrap) {
  struct Case {
    std::vector<std::uint16_t> seen;
    std::uint16_t first, last;
  };
  // Order goes by 16-bit distance: seen from 2, 65,530 is 8 steps back rather than 65,528 ahead,
  // so it becomes first and 2 stays last.
  const Case cases[] = {
      {{7}, 7, 7},
      {{7, 5, 9, 8}, 5, 9},              // a late frame is older, not newer
      {{65534, 65535, 0, 1}, 65534, 1},  // 0 follows 65,535
      {{2, 65530}, 65530, 2},
  };
  for (const auto& c : cases) {
    worker::StreamTally t;
    for (const auto f : c.seen) t.saw(f);
    ASSERT_TRUE(t.first);
    EXPECT_EQ(*t.first, c.first);
    EXPECT_EQ(t.last, c.last);
  }
}

TEST(VideoThread, AStreamThatStopsLogsWhatBecameOfEveryFrame) {
  // Declared before live and so destroyed after it, because the thread may still log until the
  // destructor has joined it.
  log::CaptureSink logs;
  Live live;
  // A camera keeps the thread reporting once the screen is gone.
  ASSERT_TRUE(live.tx->cmd(VideoMsg::Cameras{{9}}));
  ASSERT_TRUE(live.tx->cmd(VideoMsg::Watch{5}));
  const auto screen = [&](std::uint16_t seq, std::vector<std::uint8_t> fragment) {
    ASSERT_TRUE(live.tx->datagram(Header{5, seq * 3000u, seq, PacketKind::ScreenVideo}, fragment));
  };
  // Numbers 0-3: delivered 2 (taken 1, refused 1), discarded 1, held 1, each counted once.
  screen(0, {0, 0, 0, 0, 0, 1, 0, 0, 1});  // frame 0: no key frame yet, forgotten
  screen(1, {0, 1, 0, 0, 0, 1, 1, 0, 2});  // frame 1: the key frame, taken
  // The outlet may start refusing only after frame 1 is through; otherwise the key frame could be
  // refused as well and taken would be 0.
  ASSERT_TRUE(live.outlet.wait([&] { return live.outlet.frames.size() == 1; }));
  live.outlet.take = false;
  screen(2, {0, 2, 0, 0, 0, 1, 0, 0, 3});  // frame 2: refused
  ASSERT_TRUE(live.outlet.wait([&] { return live.outlet.frames.size() == 2; }));
  screen(3, {0, 3, 0, 1, 0, 2, 1, 0, 4});  // frame 3: half a key frame, still held at the end
  // Commands and datagrams use different queues, so the fourth packet has to show in a report
  // before Watch is sent. Otherwise the stream could stop with frame 3 unseen, and last would be
  // 2.
  ASSERT_TRUE(live.outlet.wait([&] {
    return !live.outlet.reports.empty() && live.outlet.reports.back().screen &&
           live.outlet.reports.back().screen->second.packets == 4;
  }));
  ASSERT_TRUE(live.tx->cmd(VideoMsg::Watch{std::nullopt}));
  ASSERT_TRUE(live.outlet.wait([&] { return !live.outlet.reports.back().screen; }));

  const auto lines = logs.with_message("video: stopped receiving");
  ASSERT_EQ(lines.size(), 1u);
  // The parts add up: delivered 2 + discarded 1 + held 1 covers frames 0 to 3, and taken 1 +
  // refused 1 covers the delivered ones.
  const std::pair<const char*, const char*> fields[] = {
      {"user", "5"},  {"stream", "screen"}, {"first", "0"},     {"last", "3"}, {"delivered", "2"},
      {"taken", "1"}, {"refused", "1"},     {"discarded", "1"}, {"held", "1"},
  };
  for (const auto& [name, value] : fields) EXPECT_EQ(lines[0].field(name), value) << name;
}

TEST(VideoThread, ReportsNothingWhileIdleAndEndsWhenTheSendersAreGone) {
  Recorder outlet;
  auto channels = worker::video_channels(nullptr, nullptr);
  // Moved out of the pair so that resetting tx drops the sender and lets run() end.
  std::optional<VideoTx> tx(std::move(channels.first));
  rt::ManualClock clock;
  channels.second.clock = &clock;
  auto thread = rt::spawn_named("video", [b = std::move(channels.second), &outlet]() mutable { b.run(outlet); });
  clock.advance(5s);
  ASSERT_TRUE(tx->cmd(VideoMsg::Cameras{{}}));  // wakes a pass with time past the report interval
  tx.reset();
  thread.join();
  // After the join no other thread touches the outlet, so its list can be read without the lock.
  EXPECT_TRUE(outlet.reports.empty());
}

}  // namespace
}  // namespace dovrin::video
