// The session loop's rules on a real control connection to a scripted server, an engine over the fake
// device layer, a running encoder and the video thread's queues (read by the test instead of the
// thread): commands and the lines they write, the roster and join bookkeeping, cameras, and what
// happens to server messages when the core stops taking events.

#include "client/session/loop.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/audio/devices/io.h"
#include "client/audio/devices/fake_backend.h"
#include "runtime/log.h"
#include "tests/client/net/peer.h"
#include "tests/support/threads.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;
namespace server = proto::control::server;
using proto::control::Quality;
using proto::control::Stream;
using C = SessionCmd;

constexpr std::uint32_t kMe = 1;
constexpr std::uint32_t kLobby = 1;
constexpr std::uint32_t kEcho = 2;
constexpr std::uint32_t kOther = 4;

std::vector<proto::control::ChannelInfo> channels() {
  std::vector<proto::control::ChannelInfo> list(3);
  list[0].id = kLobby;
  list[0].name = "Lobby";
  list[1].id = kEcho;
  list[1].name = "Echo Test";
  list[1].echo = true;
  list[2].id = kOther;
  list[2].name = "Other";
  return list;
}

proto::control::UserInfo user(std::uint32_t id, std::optional<std::uint32_t> channel,
                              std::optional<Quality> camera = std::nullopt) {
  proto::control::UserInfo u;
  u.id = id;
  u.name = "u" + std::to_string(id);
  u.channel_id = channel;
  u.camera = camera;
  return u;
}

// A server that welcomes the client and records every line it writes afterwards.
class ScriptedServer {
 public:
  ScriptedServer()
      : peer_([this](net::Socket& s) {
          net::testing::read_raw_line(s);  // Hello
          server::Welcome w;
          w.user_id = kMe;
          w.session_id = 9;
          w.udp_port = udp_port_;
          w.channels = channels();
          w.users = {user(kMe, std::nullopt), user(2, kLobby, Quality::Sd), user(3, kOther, Quality::Hd)};
          w.server_name = "Test";
          net::testing::write_raw(s, *proto::control::encode_line(proto::control::ServerMsg(w)));
          {
            std::lock_guard lock(mutex_);
            socket_ = &s;
          }
          arrived_.notify_all();
          for (;;) {
            auto line = net::testing::read_raw_line(s);
            if (line.empty()) return;
            if (line.starts_with("{\"type\":\"Ping\"")) continue;
            {
              std::lock_guard lock(mutex_);
              lines_.push_back(line.substr(0, line.size() - 1));
            }
            arrived_.notify_all();
          }
        }) {}

  ~ScriptedServer() {
    if (writer_.joinable()) writer_.join();  // the client has gone: a blocked write has failed
  }

  const net::SocketAddr& addr() const { return peer_.addr(); }
  // Writes `bytes` to the client on a thread of its own, which may wait while the client reads nothing.
  void write(std::string bytes) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return socket_ != nullptr; });
    writer_ = std::thread([s = socket_, bytes = std::move(bytes)] { net::testing::write_raw(*s, bytes); });
  }
  // The lines received since the last call that are not keep-alive pings, once there are at least
  // `count` of them (or after 20 s, with those there are).
  std::vector<std::string> lines(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    return std::exchange(lines_, {});
  }

 private:
  std::uint16_t udp_port_ = 9;  // nothing listens; media sends just fail
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  net::Socket* socket_ = nullptr;  // the connection, once welcomed (the script keeps it open)
  std::thread writer_;
  net::testing::TcpPeer peer_;
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_ = std::make_shared<audio::FakeDeviceLayer>();
    layer_->add({"Mic", "mic", audio::StreamConfig{48000, 1}, std::nullopt, {}, {}});
    layer_->add({"Spk", "spk", std::nullopt, audio::StreamConfig{speaker_rate_, 2}, {}, {}});
    layer_->set_default(audio::Direction::Input, "Mic");
    layer_->set_default(audio::Direction::Output, "Spk");
    std::unique_ptr<audio::AudioBackend> echo;
    if (with_echo_unit_) {
      auto backend = std::make_unique<audio::FakeEchoBackend>(layer_);
      echo_ = backend.get();
      echo = std::move(backend);
    }
    engine_.emplace(audio::AudioEngine::closed({std::nullopt, std::nullopt, with_echo_unit_}, false,
                                               std::make_unique<audio::PlainStreams>(layer_), std::move(echo), clock_));
    ASSERT_TRUE(engine_->reopen());

    auto connected = net::Control::connect(server_.addr(), "t", "me", {});
    ASSERT_TRUE(connected) << connected.error().message();
    control_.emplace(std::move(connected->control));
    auto socket = net::VoiceSocket::create(control_->peer().with_port(9), 9);
    ASSERT_TRUE(socket);
    levels_ = std::make_shared<audio::InputLevels>();
    auto encoder = sink_ ? audio::EncodeThread::spawn(audio::NsMode::off(), sink_, levels_)
                         : audio::EncodeThread::spawn(audio::NsMode::off(), *socket, levels_);
    ASSERT_TRUE(encoder);
    encoder_.emplace(std::move(*encoder));

    auto [tx, thread] = video::worker::video_channels(*socket, control_->writer());
    video_thread_.emplace(std::move(thread));
    auto [cmd_tx, cmd_rx] = rt::bounded<SessionCmd>(32);
    commands_ = std::move(cmd_tx);
    auto [event_tx, event_rx] = rt::bounded<SessionEvent>(Emitter::kQueue);
    events_ = std::move(event_rx);
    auto [packet_tx, packet_rx] = rt::bounded<Packet>(kPacketQueue);
    packets_ = std::move(packet_tx);

    parts_.engine = &*engine_;
    parts_.encoder = &*encoder_;
    parts_.control = &*control_;
    parts_.socket = *socket;
    parts_.commands = std::move(cmd_rx);
    parts_.emitter.emplace(std::move(event_tx), queued_, nullptr);
    parts_.welcome = welcome();
    parts_.input_levels = levels_;
    parts_.speaker_levels = std::make_shared<audio::SpeakerLevels>();
    parts_.ltr = std::make_shared<video::LtrLink>();
    parts_.video_slot = std::make_shared<VideoSlot>();
    parts_.clock = &clock_;
    loop_.emplace(parts_, std::move(tx), std::move(packet_rx), std::make_shared<std::atomic<std::uint64_t>>(0),
                  clock_.now());
  }

  static net::control::Welcome welcome() {
    net::control::Welcome w;
    w.user_id = kMe;
    w.channels = channels();
    w.users = {user(kMe, std::nullopt), user(2, kLobby, Quality::Sd), user(3, kOther, Quality::Hd)};
    return w;
  }

  // The video messages the loop queued since the last call, as their variant numbers and values.
  std::vector<video::VideoMsg> video_msgs() {
    std::vector<video::VideoMsg> out;
    while (auto m = video_thread_->commands.try_recv()) out.push_back(std::move(*m));
    return out;
  }
  std::vector<SessionEvent> events() {
    std::vector<SessionEvent> out;
    while (auto e = events_.try_recv()) {
      queued_->fetch_sub(1);
      out.push_back(std::move(*e));
    }
    return out;
  }

  Loop& loop() { return *loop_; }
  const Loop::State& st() { return loop_->state(); }

  std::uint32_t speaker_rate_ = 48000;
  bool with_echo_unit_ = false;                        // open the devices through the fake echo unit
  std::shared_ptr<audio::encode::DatagramSink> sink_;  // the encoder's; none: the media socket
  audio::FakeEchoBackend* echo_ = nullptr;             // the engine's, when with_echo_unit_
  rt::ManualClock clock_;
  ScriptedServer server_;
  std::shared_ptr<audio::FakeDeviceLayer> layer_;
  std::optional<audio::AudioEngine> engine_;
  std::optional<net::Control> control_;
  std::shared_ptr<audio::InputLevels> levels_;
  std::optional<audio::EncodeThread> encoder_;
  std::optional<video::VideoThread> video_thread_;
  rt::Sender<SessionCmd> commands_;
  rt::Receiver<SessionEvent> events_;
  rt::Sender<Packet> packets_;
  std::shared_ptr<std::atomic<std::uint64_t>> queued_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  LoopParts parts_;
  std::optional<Loop> loop_;
};

TEST_F(LoopTest, CommandsWriteTheirLinesAndKeyframeRequestsOnlyWhereTheyApply) {
  const auto now = clock_.now();
  loop().command(C::RequestKeyframe{}, now);         // not watching: nothing
  loop().command(C::RequestCameraKeyframe{3}, now);  // not received: nothing
  loop().command(C::Watch{5}, now);
  loop().command(C::RequestKeyframe{}, now);
  loop().command(C::Join{kLobby}, now);
  loop().cameras_step();
  loop().command(C::RequestCameraKeyframe{2}, now);
  loop().command(C::LoadOlderChat{3, 70}, now);
  loop().command(C::SendTextChat{3, "hi", {4}, 8}, now);
  EXPECT_EQ(server_.lines(6), (std::vector<std::string>{
                                  R"({"type":"Watch","user_id":5})",
                                  R"({"type":"KeyframeRequest","user_id":5})",
                                  R"({"type":"JoinChannel","channel_id":1})",
                                  R"({"type":"KeyframeRequest","user_id":2,"stream":"Camera"})",
                                  R"({"type":"ChatHistoryRequest","channel_id":3,"before_id":70,"limit":50})",
                                  R"({"type":"ChatSend","channel_id":3,"text":"hi","files":[4],"reply_to":8})",
                              }));
  // Watching, then joining: the video thread stops the share and the watch, then receives user 2's camera.
  auto msgs = video_msgs();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(std::get<video::VideoMsg::Watch>(msgs[0].value).user, 5u);
  EXPECT_TRUE(std::holds_alternative<video::VideoMsg::Sharing>(msgs[1].value));
  EXPECT_EQ(std::get<video::VideoMsg::Watch>(msgs[2].value).user, std::nullopt);
  EXPECT_EQ(std::get<video::VideoMsg::Cameras>(msgs[3].value).users, std::vector<std::uint32_t>{2});
  EXPECT_EQ(st().watching, std::nullopt);
}

TEST_F(LoopTest, EveryCommandThatCannotBeWrittenWarnsWithItsText) {
  {
    std::lock_guard lock(control_->writer()->mutex);
    control_->writer()->failed = true;
  }
  const std::string err = "network i/o: control connection closed after a failed write";
  const std::pair<SessionCmd, std::string> cases[] = {
      {C::Join{7}, "join 7: "},
      {C::Leave{}, "leave: "},
      {C::SetVoiceState{true, false}, "voice state: "},
      {C::SendChat{"a"}, "chat: "},
      {C::SendChatWithFiles{"a", {1}}, "chat: "},
      {C::SendTextChat{3, "a", {}, {}}, "chat: "},
      {C::EditChat{3, 4, "b"}, "chat edit: "},
      {C::DeleteChat{3, 4}, "chat delete: "},
      {C::React{3, 4, "x", true}, "reaction: "},
      {C::PinMessage{3, 4, true}, "pin: "},
      {C::LoadPins{3}, "load pins: "},
      {C::Search{"q", {}, {}, {}, {}, {}, {}}, "search: "},
      {C::Typing{3}, "typing: "},
      {C::OpenChannel{3}, "open channel: "},
      {C::LoadOlderChat{3, 1}, "chat history: "},
      {C::LoadChatAround{3, 1}, "chat history: "},
      {C::LoadNewerChat{3, 1}, "chat history: "},
      {C::MarkRead{3, 1}, "mark read: "},
      {C::MarkUnread{3, 1}, "mark unread: "},
      {C::SetNotify{3, proto::control::NotifyLevel::Off}, "notification level: "},
      {C::SetAvatar{2}, "avatar: "},
      {C::StartShare{30}, "start share: "},
      {C::StopShare{}, "stop share: "},
      {C::Watch{2}, "watch: "},
      {C::RequestKeyframe{}, "keyframe request: "},
      {C::Unwatch{}, "unwatch: "},
      {C::CameraOn{Quality::Hd}, "camera on: "},
      {C::CameraOff{}, "camera off: "},
      {C::HideCamera{2}, "hide camera: "},
      {C::ShowCamera{2}, "show camera: "},
  };
  for (const auto& [cmd, text] : cases) {
    log::CaptureSink logs;
    if (std::holds_alternative<C::RequestKeyframe>(cmd.value)) loop().state().watching = 2;
    loop().command(cmd, clock_.now());
    auto records = logs.records();
    std::erase_if(records, [](const log::Record& r) { return r.level != log::Level::Warn; });
    ASSERT_EQ(records.size(), 1u) << cmd.text();
    EXPECT_EQ(records[0].message, text + err) << cmd.text();
  }
}

TEST_F(LoopTest, LocalSettingsFollowTheirCommands) {
  log::CaptureSink logs;
  const auto now = clock_.now();
  loop().command(C::SetVoiceActivity{-40.0f}, now);
  loop().command(C::SetVoiceActivity{-40.0f}, now);  // unchanged: no log
  loop().command(C::SetVoiceActivity{std::numeric_limits<float>::quiet_NaN()}, now);
  EXPECT_EQ(st().vad_threshold, std::nullopt);
  EXPECT_EQ(logs.with_message("voice activity").size(), 2u);

  loop().command(C::SetUserVolume{2, 0.5f}, now);
  loop().command(C::SetUserVolume{3, std::numeric_limits<float>::quiet_NaN()}, now);
  loop().command(C::SetUserVolume{99, 0.5f}, now);
  EXPECT_EQ(st().user_gains, (std::map<std::uint32_t, float>{{2, 0.5f}}));
  EXPECT_EQ(logs.with_message("volume for an unknown user ignored").size(), 1u);
  loop().command(C::SetUserMuted{2, true}, now);
  loop().command(C::SetUserMuted{99, true}, now);
  EXPECT_EQ(st().locally_muted, std::set<std::uint32_t>{2});
  EXPECT_EQ(logs.with_message("mute for an unknown user ignored").size(), 1u);

  loop().command(C::SetMicTest{true, true}, now);
  loop().command(C::SetMuted{true}, now);
  EXPECT_EQ(loop().pass(now), Loop::Next::Go);
  EXPECT_EQ(loop().mode(), FrameMode::Monitor);  // test outside a channel, even muted
  loop().command(C::PlayCue{audio::Cue::Join, 3.0f}, now);
  EXPECT_EQ(st().cue.gain, 1.0f);
  EXPECT_EQ(loop().command(C::Shutdown{}, now), Loop::Next::End);
}

TEST_F(LoopTest, JoinsMovesAndARefusedJoinKeepTheRosterInStep) {
  const auto now = clock_.now();
  // Two quick joins: the first answer only lowers the count.
  loop().command(C::Join{kLobby}, now);
  loop().command(C::Join{kOther}, now);
  EXPECT_EQ(st().joins_in_flight, 2u);
  EXPECT_EQ(st().members, (std::set<std::uint32_t>{kMe, 3}));
  loop().server_message(server::UserMoved{kMe, kLobby});
  EXPECT_EQ(st().joins_in_flight, 1u);
  EXPECT_EQ(st().target_channel, kOther);
  loop().server_message(server::UserMoved{kMe, kOther});
  EXPECT_EQ(st().joins_in_flight, 0u);
  EXPECT_EQ(st().confirmed_channel, kOther);

  // A join answered with another channel: the target follows the server; hidden cameras are forgotten.
  loop().command(C::HideCamera{2}, now);
  loop().command(C::Join{kEcho}, now);
  loop().state().cameras.hidden.insert(2);
  loop().server_message(server::UserMoved{kMe, kLobby});
  EXPECT_EQ(st().target_channel, kLobby);
  EXPECT_EQ(st().members, (std::set<std::uint32_t>{kMe, 2}));
  EXPECT_TRUE(st().cameras.hidden.empty());

  // A refused join falls back to the confirmed channel and reports it before the error itself.
  events();
  loop().command(C::Join{kOther}, now);
  loop().server_message(server::Error{"channel full"});
  EXPECT_EQ(st().target_channel, kLobby);
  EXPECT_EQ(st().joins_in_flight, 0u);
  auto evs = events();
  ASSERT_EQ(evs.size(), 2u);
  const auto* refused = evs[0].get_if<SessionEvent::JoinRefused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->channel, kLobby);
  EXPECT_EQ(refused->message, "channel full");
  EXPECT_TRUE(evs[1].get_if<SessionEvent::Control>());
  // Without a join in flight an error is only passed on.
  loop().server_message(server::Error{"nope"});
  EXPECT_EQ(events().size(), 1u);

  // Users moving in and out; a user leaving the server is forgotten everywhere.
  loop().server_message(server::UserMoved{3, kLobby});
  EXPECT_TRUE(st().members.contains(3));
  loop().server_message(server::UserMoved{3, kOther});
  EXPECT_FALSE(st().members.contains(3));
  loop().command(C::SetUserVolume{2, 0.5f}, now);
  loop().server_message(server::UserLeft{2});
  EXPECT_FALSE(st().user_channels.contains(2));
  EXPECT_FALSE(st().user_gains.contains(2));
  loop().command(C::Leave{}, now);
  EXPECT_EQ(st().target_channel, std::nullopt);
  EXPECT_TRUE(st().members.empty());
}

TEST_F(LoopTest, CamerasFollowTheChannelPausesAndTheOwnCamera) {
  const auto now = clock_.now();
  loop().command(C::Join{kEcho}, now);
  loop().server_message(server::UserMoved{kMe, kEcho});
  video_msgs();
  loop().server_message(server::CameraStarted{kMe, Quality::Hd});
  loop().server_message(server::CameraStarted{kMe, Quality::Hd});  // unchanged: nothing more
  loop().server_message(server::UserJoined{user(5, kEcho, Quality::Sd)});
  loop().cameras_step();
  auto msgs = video_msgs();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(std::get<video::VideoMsg::Camera>(msgs[0].value).quality, Quality::Hd);
  // In an echo channel the own camera comes back too.
  EXPECT_EQ(std::get<video::VideoMsg::Cameras>(msgs[1].value).users, (std::vector<std::uint32_t>{kMe, 5}));

  loop().server_message(server::CameraPaused{5});
  loop().cameras_step();
  loop().server_message(server::CameraResumed{5});
  loop().cameras_step();
  msgs = video_msgs();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(std::get<video::VideoMsg::Cameras>(msgs[0].value).users, std::vector<std::uint32_t>{kMe});
  EXPECT_EQ(std::get<video::VideoMsg::RestartCameras>(msgs[1].value).users, std::vector<std::uint32_t>{5});
  EXPECT_EQ(std::get<video::VideoMsg::Cameras>(msgs[2].value).users, (std::vector<std::uint32_t>{kMe, 5}));
  EXPECT_EQ(std::get<video::VideoMsg::RestartCameras>(msgs[3].value).users, std::vector<std::uint32_t>{5});

  // Moving to a channel without echo turns the own camera off and stops receiving it.
  loop().command(C::Join{kLobby}, now);
  loop().cameras_step();
  msgs = video_msgs();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(std::get<video::VideoMsg::Camera>(msgs[0].value).quality, std::nullopt);
  EXPECT_EQ(std::get<video::VideoMsg::Cameras>(msgs[1].value).users, std::vector<std::uint32_t>{2});

  // Sender feedback goes to the video thread and never to the core.
  events();
  loop().server_message(server::FramesAcked{Stream::Camera, 3});
  loop().server_message(server::ResendFragments{4, {1, 2}, Stream::Screen});
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(video_msgs().size(), 2u);
  // A camera refresh nobody can serve asks the core for a key frame.
  loop().server_message(server::LtrRefreshNeeded{Stream::Camera});
  auto evs = events();
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_TRUE(evs[0].get_if<SessionEvent::CameraKeyframe>());
}

// `count` UserJoined lines for users 100, 101, ..., all in the lobby.
std::string joins(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += *proto::control::encode_line(proto::control::ServerMsg(server::UserJoined{user(100 + i, kLobby)}));
  }
  return lines;
}

// Waits until the connection has queued `count` messages or ended (at most 20 s).
void wait_queued(net::Control& control, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (control.incoming().len() < count && !control.incoming().senders_gone() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

// A burst far beyond the event queue, taken by a core that keeps up only partly: the messages the
// queue has no room for wait in the connection, the session stays, and every one arrives in order.
TEST_F(LoopTest, ABurstBeyondTheEventQueueWaitsForRoomAndLosesNothing) {
  constexpr int kBurst = 2000;
  log::CaptureSink logs;
  server_.write(joins(kBurst));
  std::vector<std::uint32_t> joined;
  while (joined.size() < kBurst) {
    if (events_.len() == 0) wait_queued(*control_, 1);
    ASSERT_EQ(loop().pass(clock_.now()), Loop::Next::Go) << joined.size();
    EXPECT_LE(queued_->load(), Emitter::kServerLimit);
    // The core takes at most 40 events between passes.
    for (int i = 0; i < 40; ++i) {
      auto e = events_.try_recv();
      if (!e) break;
      queued_->fetch_sub(1);
      if (const auto* c = e->get_if<SessionEvent::Control>()) {
        joined.push_back(std::get<server::UserJoined>(c->msg).user.id);
      }
    }
    ASSERT_FALSE(control_->incoming().senders_gone());
  }
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(joined[i], 100u + i);
  EXPECT_EQ(st().user_channels.size(), 3u + kBurst);
  EXPECT_EQ(parts_.emitter->lost(), 0u);
  EXPECT_TRUE(logs.with_message("session event queue full, control event lost; ending the session so the front-end "
                                "reconnects with a fresh roster")
                  .empty());
}

// A core that takes nothing at all: statistics are held back above 128 queued events, server messages
// wait once the queue is nearly full, and after 30 s of waiting the session ends. Nothing queued is lost.
TEST_F(LoopTest, ACoreThatTakesNoEventsHoldsStatsThenEndsTheSessionAfterThirtySeconds) {
  log::CaptureSink logs;
  server_.write(joins(600));
  // The first pass also reports the engine state; the passes take what has arrived until the queue is
  // nearly full, and the last one finds the connection's queue full and waiting.
  while (queued_->load() < Emitter::kServerLimit) {
    wait_queued(*control_, 1);
    ASSERT_EQ(loop().pass(clock_.now()), Loop::Next::Go);
  }
  wait_queued(*control_, net::control::kIncomingQueue);
  ASSERT_EQ(loop().pass(clock_.now()), Loop::Next::Go);
  EXPECT_EQ(queued_->load(), Emitter::kServerLimit);
  clock_.advance(29900ms);  // the messages have waited since that pass
  ASSERT_EQ(loop().pass(clock_.now()), Loop::Next::Go);
  EXPECT_EQ(queued_->load(), Emitter::kServerLimit);  // and statistics were held back
  EXPECT_EQ(
      logs.with_message("session event queue half full, holding stats/speaking events (front-end not draining)").size(),
      1u);
  clock_.advance(100ms);
  EXPECT_EQ(loop().pass(clock_.now()), Loop::Next::End);
  EXPECT_EQ(logs.with_message("session event queue full for 30 s, the front-end takes no events; ending the session "
                              "so that it reconnects with a fresh roster")
                .size(),
            1u);
  auto evs = events();
  ASSERT_EQ(evs.size(), Emitter::kServerLimit);
  EXPECT_TRUE(evs[0].get_if<SessionEvent::AudioState>());
  for (std::size_t i = 1; i < evs.size(); ++i) {
    ASSERT_EQ(std::get<server::UserJoined>(evs[i].get_if<SessionEvent::Control>()->msg).user.id, 99u + i);
  }
  EXPECT_EQ(parts_.emitter->lost(), 0u);
}

TEST_F(LoopTest, VoiceFromOutsideTheChannelIsCountedAndMakesNoSpeaker) {
  log::CaptureSink logs;
  loop().command(C::Join{kLobby}, clock_.now());
  Packet p;
  p.from = 3;  // in another channel
  p.len = 3;
  p.arrival = clock_.now();
  ASSERT_TRUE(packets_.try_send(p));
  p.from = 2;
  ASSERT_TRUE(packets_.try_send(p));
  loop().pass(clock_.now());
  EXPECT_EQ(st().remotes.size(), 1u);
  EXPECT_TRUE(st().remotes.contains(2));
  EXPECT_EQ(logs.with_message("new speaker").size(), 1u);
  // Moving out drops the decoder at once.
  loop().server_message(server::UserMoved{2, kOther});
  EXPECT_TRUE(st().remotes.empty());
}

// Beside the statistics line, once a second: where a voice frame waits on its way, per talker the
// jitter buffer's target and the packets waiting in it, and the two device queues.
TEST_F(LoopTest, TheDelayRecordNamesEachTalkersJitterBufferAndBothQueues) {
  log::CaptureSink logs;
  loop().command(C::Join{kLobby}, clock_.now());
  // User 2 sends one packet a pass.
  std::uint16_t seq = 0;
  for (int pass = 0; pass < 60 && logs.with_message("audio delay parts").empty(); ++pass) {
    Packet p;
    p.from = 2;
    p.seq = seq++;
    p.len = 3;
    p.arrival = clock_.now() + 13ms;  // each waits 7 ms for the pass that takes it
    ASSERT_TRUE(packets_.try_send(p));
    clock_.advance(20ms);
    loop().pass(clock_.now());
  }
  const auto records = logs.with_message("audio delay parts");
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records.front();
  EXPECT_EQ(r.field("user"), std::to_string(kMe));
  const auto target = st().remotes.at(2)->speaker.jitter().target();
  EXPECT_TRUE(r.field("jitter").starts_with(fmt::format("2: target {} depth ", target))) << r.field("jitter");
  const double depth = std::stod(r.field("jitter").substr(r.field("jitter").find("depth ") + 6));
  EXPECT_GT(depth, 0.0);
  EXPECT_LE(depth, static_cast<double>(target));
  EXPECT_TRUE(r.field("jitter").ends_with(" wait 7.0")) << r.field("jitter");
  // Nothing plays the speaker here: the queue only grows, so its least level is below its mean.
  EXPECT_LT(std::stod(r.field("spk_min_ms")), std::stod(r.field("spk_ms")));
  EXPECT_FALSE(r.field("mic_ms").empty());
  // The statistics line itself is written as before, just ahead of the record among the session's own
  // records (the engine's threads may log between the two).
  const auto all = logs.records();
  const auto at = std::ranges::find_if(all, [](const log::Record& x) { return x.message == "audio delay parts"; });
  const auto before = std::find_if(std::make_reverse_iterator(at), all.rend(),
                                   [&](const log::Record& x) { return x.target == at->target; });
  ASSERT_NE(before, all.rend());
  EXPECT_TRUE(before->message.starts_with("rates in/out ")) << before->message;
}

// The capture part of the delay is more than the capture ring: the sound server (and the echo unit)
// hold each sample before it is delivered. The record gives the age of the newest sample at the
// passes, and "-" for a second in which the microphone delivered nothing.
TEST_F(LoopTest, TheDelayRecordGivesTheAgeOfTheMicrophonesNewestSample) {
  log::CaptureSink logs;
  loop().command(C::Join{kLobby}, clock_.now());
  const auto second = [&](bool deliver) {
    const std::size_t before = logs.with_message("audio delay parts").size();
    const std::vector<float> piece(480, 0.1f);
    for (int pass = 0; pass < 60 && logs.with_message("audio delay parts").size() == before; ++pass) {
      if (deliver) {
        // The newest sample was taken 25 ms before its delivery, 5 ms before the pass.
        ASSERT_TRUE(layer_->run_input(piece, 25ms));
        ASSERT_TRUE(layer_->run_input(piece, 25ms));
      }
      clock_.advance(5ms);
      loop().pass(clock_.now());
      clock_.advance(15ms);
    }
  };
  second(false);
  second(true);
  const auto records = logs.with_message("audio delay parts");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].field("mic_age_ms"), "-");
  EXPECT_EQ(records[1].field("mic_age_ms"), "30.0");
}

TEST_F(LoopTest, TheMicrophoneStaysOpenTenSecondsAfterLeaving) {
  auto state_after_pass = [&] {
    loop().pass(clock_.now());
    return engine_->stream_state();
  };
  EXPECT_EQ(state_after_pass(), audio::StreamState::MicClosed);
  loop().command(C::Join{kLobby}, clock_.now());
  EXPECT_EQ(state_after_pass(), audio::StreamState::MicOpen);
  const auto builds = layer_->builds(audio::Direction::Input);
  loop().command(C::Leave{}, clock_.now());
  clock_.advance(9900ms);
  EXPECT_EQ(state_after_pass(), audio::StreamState::MicOpen);
  // Joining again within the ten seconds keeps the open device.
  loop().command(C::Join{kLobby}, clock_.now());
  EXPECT_EQ(state_after_pass(), audio::StreamState::MicOpen);
  EXPECT_EQ(layer_->builds(audio::Direction::Input), builds);
  loop().command(C::Leave{}, clock_.now());
  clock_.advance(10s);
  EXPECT_EQ(state_after_pass(), audio::StreamState::MicClosed);
}

// Runs the thread's loop with `failing` refusing to start; answers the events it left.
std::vector<SessionEvent> run_with_failing_spawn(LoopParts parts, rt::Receiver<SessionEvent>& events,
                                                 std::string failing) {
  parts.spawn = [failing](std::string_view name,
                          std::move_only_function<void()> body) -> std::expected<rt::NamedThread, std::error_code> {
    if (name == failing) return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return rt::try_spawn_named(name, std::move(body));
  };
  run(std::move(parts));
  std::vector<SessionEvent> out;
  while (auto e = events.try_recv()) out.push_back(std::move(*e));
  return out;
}

TEST_F(LoopTest, AVideoThreadThatCannotStartEndsTheSessionWithOneEvent) {
  loop_.reset();
  auto evs = run_with_failing_spawn(std::move(parts_), events_, "video");
  ASSERT_EQ(evs.size(), 1u);
  ASSERT_TRUE(evs[0].get_if<SessionEvent::Ended>());
  EXPECT_EQ(evs[0].get_if<SessionEvent::Ended>()->reason, "spawn video: Resource temporarily unavailable");
}

TEST_F(LoopTest, AReceiveThreadThatCannotStartEndsTheSessionAndStopsTheVideoThread) {
  loop_.reset();
  auto evs = run_with_failing_spawn(std::move(parts_), events_, "voice-rx");
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].get_if<SessionEvent::Ended>()->reason, "spawn voice-rx: Resource temporarily unavailable");
  EXPECT_TRUE(dovrin::testing::threads_gone({"video"}));
}

TEST(LoopTiming, FeedingWakesWhenTheNextFrameIsDue) {
  struct Case {
    const char* what;
    std::optional<std::chrono::nanoseconds> due;
    std::chrono::nanoseconds step;
  };
  const Case cases[] = {
      {"unknown: every 4 ms", std::nullopt, 4ms},
      {"due in 9 ms: just after it", 9ms, 9500us},
      {"due now: soon, but not spinning", 0ms, 1ms},
      {"due beyond the pass: the pass takes it", 30ms, 20ms},
  };
  for (const auto& c : cases) EXPECT_EQ(feed_step(c.due), c.step) << c.what;
}

TEST(LoopTiming, ALatePassCatchesUpAtMost200Milliseconds) {
  const rt::Instant deadline{std::chrono::hours(1)};
  struct Case {
    std::chrono::milliseconds late;
    bool reset;
  };
  for (const auto c : {Case{150ms, false}, Case{200ms, false}, Case{201ms, true}, Case{250ms, true}}) {
    EXPECT_EQ(catch_up(deadline, deadline + c.late), c.reset ? deadline + c.late : deadline) << c.late.count();
  }
}

// A speaker at 44.1 kHz plays through a converter whose latency the statistics line carries.
// Keeps the sequence numbers of the voice datagrams the encoder sends.
class SequenceSink final : public audio::encode::DatagramSink {
 public:
  std::expected<void, std::string> send(std::uint8_t kind, std::uint16_t seq, std::uint32_t,
                                        std::span<const std::uint8_t>) override {
    std::lock_guard lock(mutex_);
    if (kind == 0) sent_.push_back(seq);
    return {};
  }
  std::expected<bool, std::string> keepalive_if_due(rt::Instant) override { return false; }
  std::vector<std::uint16_t> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint16_t> sent_;
};

class StallLoopTest : public LoopTest {
 protected:
  StallLoopTest() { sink_ = sequences_; }

  // In the channel with the gate open; the first pass opens the microphone.
  void transmitting() {
    loop().command(C::SetPtt{true}, clock_.now());
    loop().command(C::Join{kLobby}, clock_.now());
    loop().server_message(server::UserMoved{kMe, kLobby});
    loop().pass(clock_.now());
  }
  // The microphone delivers `frames` frames in its usual 10 ms pieces.
  void deliver(std::size_t frames) {
    const std::vector<float> piece(480, 0.25f);
    for (std::size_t i = 0; i < 2 * frames; ++i) layer_->run_input(piece);
  }
  // Whether the encoder has taken `count` frames (processed or lost at its input) within 10 s.
  bool encoder_took(std::uint64_t count) {
    const auto& shared = encoder_->shared();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (shared.frames.load() + shared.drops.load() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::shared_ptr<SequenceSink> sequences_ = std::make_shared<SequenceSink>();
};

// The numbers of the frames sent stay on the microphone's clock through a stall: what the stall held
// back reaches the encoder as silence, and each frame the capture ring lost uses up a number, so that
// the far end sees a gap instead of a run of late frames.
TEST_F(StallLoopTest, AStallsBacklogAndLossAreAGapInTheSequenceNotLateFrames) {
  transmitting();
  ASSERT_EQ(loop().mode(), FrameMode::Send);

  deliver(1);
  loop().pass(clock_.now());  // frame 0
  deliver(5);
  loop().pass(clock_.now());  // 1 to 4 held back, 5 sent
  ASSERT_TRUE(encoder_took(6));
  ASSERT_EQ(engine_->io()->capture.capacity() % 960, 0u);
  const std::size_t ring = engine_->io()->capture.capacity() / 960;
  deliver(ring + 3);  // the loop kept away while the ring fills and three frames find no room
  loop().pass(clock_.now());
  ASSERT_TRUE(encoder_took(6 + ring + 3));
  deliver(1);
  loop().pass(clock_.now());
  ASSERT_TRUE(encoder_took(6 + ring + 4));

  const std::vector<std::uint16_t> expected{0, 5, static_cast<std::uint16_t>(6 + ring + 3)};
  EXPECT_EQ(sequences_->sent(), expected);
  EXPECT_EQ(encoder_->shared().frames.load() + encoder_->shared().drops.load(), 6 + ring + 4);
}

// A sound server stopped for 300 ms hands over only the last 60 ms it held: the frames it never
// delivered use up their numbers (as silence), so that the first frame sent after the stall carries
// the number of its time, not one 13 frames too small that the far end would take for a late frame.
// Frame k ends, and is delivered, k x 20 ms after the first.
TEST_F(StallLoopTest, FramesTheSoundServerNeverDeliveredAreAGapInTheSequence) {
  transmitting();
  ASSERT_EQ(loop().mode(), FrameMode::Send);

  const std::vector<float> piece(480, 0.25f);
  std::uint64_t pushed = 0;
  const auto frame_every_20ms = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      deliver(1);
      loop().pass(clock_.now());
      ASSERT_TRUE(encoder_took(++pushed));
      clock_.advance(20ms);
    }
  };
  frame_every_20ms(10);  // frames 0 to 9, the last at 180 ms

  clock_.advance(300ms);  // 500 ms: the server runs again with frames 23 to 25
  deliver(3);
  loop().pass(clock_.now());  // not yet sure of the shortfall: all three silent
  pushed += 3;
  ASSERT_TRUE(encoder_took(pushed));
  // Sure once it has lasted 120 ms: the frames ending at 520 to 600 ms go silent meanwhile, and with
  // the one ending at 620 ms come the 13 never delivered (10 to 22).
  for (int i = 0; i < 6; ++i) {
    clock_.advance(10ms);
    ASSERT_TRUE(layer_->run_input(piece));
    clock_.advance(10ms);
    ASSERT_TRUE(layer_->run_input(piece));
    loop().pass(clock_.now());
    pushed += i < 5 ? 1 : 13 + 1;
    ASSERT_TRUE(encoder_took(pushed));
  }
  clock_.advance(20ms);
  frame_every_20ms(4);

  // Frame 31 follows the 13 silent frames into the encoder at once and may find its ring full.
  auto sent = sequences_->sent();
  std::erase(sent, std::uint16_t{31});
  std::vector<std::uint16_t> expected;
  for (std::uint16_t n = 0; n < 10; ++n) expected.push_back(n);
  for (std::uint16_t n = 32; n < 36; ++n) expected.push_back(n);
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(engine_->capture_missing(), 13u);
}

class ResampledLoopTest : public LoopTest {
 protected:
  ResampledLoopTest() { speaker_rate_ = 44100; }
};

TEST_F(ResampledLoopTest, TheStatisticsLineCarriesTheConvertersLatency) {
  log::CaptureSink logs;
  constexpr std::string_view kStart = "rates in/out 0/44100 Hz, resample ";
  std::string line;
  // Stop at the pass that writes the line: the converter's delay moves a little with every frame.
  for (int i = 0; i < 100 && line.empty(); ++i) {
    clock_.advance(20ms);
    loop().pass(clock_.now());
    for (const auto& r : logs.records()) {
      if (r.message.starts_with(kStart)) line = r.message;
    }
  }
  ASSERT_FALSE(line.empty());
  const std::string shown = line.substr(kStart.size(), line.find(" ms", kStart.size()) - kStart.size());
  EXPECT_GT(std::stod(shown), 1.0) << line;
  EXPECT_EQ(shown, fmt::format("{:.1f}", engine_->resample_delay_ms()));
}

// The devices open through an echo-cancelling unit whose bypass the test answers by hand.
class EchoLoopTest : public LoopTest {
 protected:
  EchoLoopTest() { with_echo_unit_ = true; }

  // The unit reports the bypass as the loop last asked for it.
  void unit_follows() {
    std::lock_guard lock(echo_->mutex());
    auto control = echo_->control();
    ASSERT_FALSE(control->requests.empty());
    control->status = control->requests.back() ? audio::BypassState::Bypassed : audio::BypassState::Active;
  }
  // User 2 (in the lobby) talks, one packet every 20 ms pass, until the loop has played some of it;
  // returns the instant it was last heard.
  rt::Instant hear_user_2() {
    for (std::uint16_t seq = 0; seq < 50 && !st().last_remote_audio; ++seq) {
      Packet p;
      p.from = 2;
      p.seq = seq;
      p.ts = seq * 960u;
      p.len = 3;
      p.arrival = clock_.now();
      EXPECT_TRUE(packets_.try_send(p));
      clock_.advance(20ms);
      loop().pass(clock_.now());
    }
    EXPECT_TRUE(st().last_remote_audio);
    return st().last_remote_audio.value_or(clock_.now());
  }
  FrameMode mode_after_pass() {
    loop().pass(clock_.now());
    return loop().mode();
  }
};

// After an unmute the echo canceller needs a moment to adapt: while someone was heard within the last
// second, the microphone is sent as silence for 200 ms after cancellation resumed, then as usual.
TEST_F(EchoLoopTest, UnmutingWhileOthersTalkHoldsTheMicrophone200Milliseconds) {
  loop().command(C::SetPtt{true}, clock_.now());
  loop().command(C::Join{kLobby}, clock_.now());
  loop().server_message(server::UserMoved{kMe, kLobby});
  ASSERT_EQ(mode_after_pass(), FrameMode::Send);
  ASSERT_NE(echo_->control(), nullptr);

  loop().command(C::SetMuted{true}, clock_.now());
  EXPECT_EQ(mode_after_pass(), FrameMode::Silent);
  unit_follows();  // bypassed while muted
  const rt::Instant heard = hear_user_2();

  clock_.set(heard + 300ms);  // the other side went quiet 300 ms ago
  const rt::Instant unmuted = clock_.now();
  loop().command(C::SetMuted{false}, unmuted);
  EXPECT_EQ(mode_after_pass(), FrameMode::Silent);
  EXPECT_EQ(engine_->echo_resumed_at(), unmuted);
  unit_follows();
  clock_.advance(199ms);
  EXPECT_EQ(mode_after_pass(), FrameMode::Silent);
  clock_.advance(1ms);
  EXPECT_EQ(mode_after_pass(), FrameMode::Send);
}

TEST_F(EchoLoopTest, UnmutingAfterASilentSecondSendsAtOnce) {
  loop().command(C::SetPtt{true}, clock_.now());
  loop().command(C::Join{kLobby}, clock_.now());
  loop().server_message(server::UserMoved{kMe, kLobby});
  loop().command(C::SetMuted{true}, clock_.now());
  loop().pass(clock_.now());
  unit_follows();
  const rt::Instant heard = hear_user_2();

  clock_.set(heard + 1s);  // heard exactly a second ago: no longer within the last second
  loop().command(C::SetMuted{false}, clock_.now());
  EXPECT_EQ(mode_after_pass(), FrameMode::Send);
  EXPECT_EQ(engine_->echo_resumed_at(), clock_.now());
}

}  // namespace
}  // namespace dovrin::session
