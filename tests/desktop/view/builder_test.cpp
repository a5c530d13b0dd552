// The view builder's rules, each on a state set up by hand: connection and retry seconds, photos,
// channels, users, transmit precedence, statistics, camera, the notification pause and the chat page
// members the state holds.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "appcore/voice_test/test_flow.h"
#include "desktop/view/builder.h"

namespace dovrin::view {
namespace {

using namespace std::chrono_literals;
using appcore::AppState;
using appcore::Conn;

// A fixed instant passed in as the current time, so the countdowns do not depend on when the test
// runs. Starting an hour after the clock's zero leaves room for instants in the past, such as
// `kNow - 1s`.
const rt::Instant kNow = rt::Instant{} + 1h;

// Builds the view with a default voice-test part and the fixed instant, for the tests that vary
// nothing but the state.
View build(const AppState& state) { return view_of(state, TestView{}, kNow); }

// Fills in just the id and the name; the other members keep their defaults, and a test sets those
// it is about.
proto::control::UserInfo user(std::uint32_t id, std::string name) {
  proto::control::UserInfo u;
  u.id = id;
  u.name = std::move(name);
  return u;
}

proto::control::PersonInfo person(std::uint32_t id, std::string photo) {
  proto::control::PersonInfo p;
  p.id = id;
  p.name = "p" + std::to_string(id);
  p.avatar_photo = std::move(photo);
  return p;
}

// An attempt is stored from zero and shown from one: `Waiting{0, ...}` shows 1 and
// `Connecting{true, 2}` shows 3, but with `false` the attempt stays null. The seconds left are
// rounded up: 400 ms shows 1, exactly 2 s shows 2, and 100 µs more shows 3. A retry time already
// past shows 0, not a negative number.
TEST(ViewBuilder, ConnectionKindsAttemptsAndRetrySeconds) {
  const struct {
    Conn conn;
    std::string json;
  } cases[] = {
      {Conn{Conn::Idle{}}, R"({"kind":"idle","attempt":null,"retryInSecs":null})"},
      {Conn{Conn::Connecting{false, 2}}, R"({"kind":"connecting","attempt":null,"retryInSecs":null})"},
      {Conn{Conn::Connecting{true, 2}}, R"({"kind":"connecting","attempt":3,"retryInSecs":null})"},
      {Conn{Conn::Connected{}}, R"({"kind":"connected","attempt":null,"retryInSecs":null})"},
      {Conn{Conn::Waiting{0, kNow - 1s}}, R"({"kind":"reconnecting","attempt":1,"retryInSecs":0})"},
      {Conn{Conn::Waiting{1, kNow + 400ms}}, R"({"kind":"reconnecting","attempt":2,"retryInSecs":1})"},
      {Conn{Conn::Waiting{4, kNow + 2s}}, R"({"kind":"reconnecting","attempt":5,"retryInSecs":2})"},
      {Conn{Conn::Waiting{4, kNow + 2s + 100us}}, R"({"kind":"reconnecting","attempt":5,"retryInSecs":3})"},
      {Conn{Conn::Waiting{4, kNow + 30s}}, R"({"kind":"reconnecting","attempt":5,"retryInSecs":30})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proto::members::encode_document(conn_view(c.conn, kNow)), c.json) << c.conn.text(kNow);
  }

  AppState s;
  s.autoconnecting = true;
  s.conn = Conn{Conn::Connecting{}};
  EXPECT_TRUE(build(s).auto_connecting);
  s.conn = Conn{Conn::Connected{}};
  EXPECT_FALSE(build(s).auto_connecting) << "false once connected, though the flag is still set";
}

// The user's own photo wins over the photo of the person behind `me_person`, and an empty string
// counts as having none.
TEST(ViewBuilder, OwnPhotoFallsBackToOurPersonAndPhotoControlsNeedAServerName) {
  AppState s;
  EXPECT_EQ(build(s).avatar_photo, "");
  s.me = 1;
  s.users[1] = user(1, "ana");
  s.me_person = 7;
  s.people = {person(6, "66"), person(7, "77")};
  EXPECT_EQ(build(s).avatar_photo, "77") << "our user has none: our person's";
  s.users[1].avatar_photo = "11";
  EXPECT_EQ(build(s).avatar_photo, "11");
  s.users[1].avatar_photo.clear();
  // `people` is indexed by position, so this is person 7, the second entry, whereas `users[1]`
  // above is looked up by user id.
  s.people[1].avatar_photo.clear();
  EXPECT_EQ(build(s).avatar_photo, "") << "never null";

  // From here on the photo controls are tested: they need both a server name and a known person of
  // our own, and taking away either one turns them off.
  s.conn = Conn{Conn::Connected{}};
  EXPECT_FALSE(build(s).photos) << "no server name";
  s.server_name = "Home";
  EXPECT_TRUE(build(s).photos);
  s.me_person.reset();
  EXPECT_FALSE(build(s).photos);
}

TEST(ViewBuilder, ChannelsUsersAndPeople) {
  AppState s;
  proto::control::ChannelInfo voice;
  voice.id = 10;
  voice.name = "lounge";
  proto::control::ChannelInfo text = voice;
  text.id = 20;
  text.kind = proto::control::ChannelKind::Text;
  text.topic = "news";
  // The text channel with id 20 is put before the voice channel with id 10 on purpose: the view
  // must keep the state's order and not sort by id.
  s.channels = {text, voice};
  s.text_chats[20].unread = 4;
  s.text_chats[20].mentions = 1;
  s.notify_levels[20] = proto::control::NotifyLevel::Off;
  s.me = 3;
  // Users are added as 5, 3, 4 but must appear as 3, 4, 5, both in the user list and among a
  // channel's members. User 4 is in no channel, so it is missing from the members `[3,5]` and
  // still listed as a user.
  for (std::uint32_t id : {5u, 3u, 4u}) {
    s.users[id] = user(id, "u" + std::to_string(id));
    s.users[id].channel_id = id == 4 ? std::nullopt : std::optional<std::uint32_t>(10);
  }
  // Nothing but `deafened` is set, yet the expected view of user 5 also says `"muted":true`:
  // deafening implies muting.
  s.users[5].deafened = true;
  s.users[5].sharing = 30;
  s.users[5].camera = proto::control::Quality::Hd;
  s.users[5].person_id = 9;
  s.speaking = {5};
  s.paused_cameras = {5};
  s.hidden_cameras = {3};
  // Volumes and local mutes are looked up by user name, while the speaking and camera sets above
  // hold user ids.
  s.settings.user_volumes["u5"] = 1.5f;
  s.settings.user_volumes["u4"] = std::numeric_limits<float>::quiet_NaN();
  s.settings.muted_users = {"u4"};

  const View v = build(s);
  ASSERT_EQ(v.channels.size(), 2u);
  EXPECT_EQ(proto::members::encode_document(v.channels[0]),
            R"({"id":20,"name":"lounge","echo":false,"kind":"text","members":[],"unread":4,"mentions":1,)"
            R"("notify":"off","topic":"news"})");
  // No notify level was stored for this channel, so it shows the default, "mentions".
  EXPECT_EQ(proto::members::encode_document(v.channels[1]),
            R"({"id":10,"name":"lounge","echo":false,"kind":"voice","members":[3,5],"unread":0,"mentions":0,)"
            R"("notify":"mentions","topic":""})");

  ASSERT_EQ(v.users.size(), 3u);
  EXPECT_EQ(proto::members::encode_document(v.users[0]),
            R"({"id":3,"name":"u3","avatar":0,"channelId":10,"speaking":false,"isMe":true,"localMuted":false,)"
            R"("muted":false,"deafened":false,"volume":1.0,"sharing":null,"camera":null,"cameraPaused":false,)"
            R"("cameraHidden":true,"personId":null})");
  EXPECT_EQ(v.users[1].id, 4u);
  EXPECT_TRUE(v.users[1].local_muted);
  EXPECT_EQ(v.users[1].volume, 1.0f) << "a stored NaN gain shows 1";
  EXPECT_EQ(proto::members::encode_document(v.users[2]),
            R"({"id":5,"name":"u5","avatar":0,"channelId":10,"speaking":true,"isMe":false,"localMuted":false,)"
            R"("muted":true,"deafened":true,"volume":1.5,"sharing":30,"camera":"hd","cameraPaused":true,)"
            R"("cameraHidden":false,"personId":9})");
}

TEST(ViewBuilder, VoiceTransmitStaleChannelAndStatistics) {
  AppState s;
  // Push-to-talk outranks voice activity: with both settings on, the view shows `PushToTalk`.
  // `Open` is what remains when both are off.
  const struct {
    bool ptt;
    bool vad;
    Transmit expected;
  } modes[] = {{true, true, Transmit::PushToTalk},
               {true, false, Transmit::PushToTalk},
               {false, true, Transmit::VoiceActivity},
               {false, false, Transmit::Open}};
  for (const auto& m : modes) {
    s.settings.ptt_mode = m.ptt;
    s.settings.voice_activity = m.vad;
    EXPECT_EQ(build(s).transmit, m.expected) << m.ptt << m.vad;
  }

  s.deafened = true;
  EXPECT_TRUE(build(s).muted) << "muted while deafened";
  // While the state is stale the view shows the last voice channel, though no live one is set.
  // Once the flag is cleared, the remembered channel 10 is ignored.
  s.stale = true;
  s.last_voice_channel = 10;
  EXPECT_EQ(build(s).channel, 10u);
  EXPECT_EQ(build(s).chat_target, std::nullopt) << "the chat follows the live voice channel";
  s.stale = false;
  EXPECT_EQ(build(s).channel, std::nullopt);

  // The same statistics are shown twice, with the microphone closed and then open. Closed, the
  // input rate and the echo status are null although both are stored; the output rate and the
  // dropped count do not depend on the microphone.
  session::Stats stats;
  stats.input_rate = 48000;
  stats.output_rate = 44100;
  stats.ns = audio::NsMode{audio::NsMode::Kind::Strong, 30.0f};
  stats.rx_dropped = 3;
  stats.echo_status = 2;
  s.stats = stats;
  s.mic = appcore::Mic::Closed;
  EXPECT_EQ(proto::members::encode_document(*build(s).stats),
            R"({"nsMode":"strong:30","aec":null,"inputRate":null,"outputRate":44100,"rxDropped":3})");
  s.mic = appcore::Mic::Open;
  EXPECT_EQ(proto::members::encode_document(*build(s).stats),
            R"({"nsMode":"strong:30","aec":"active","inputRate":48000,"outputRate":44100,"rxDropped":3})");
}

TEST(ViewBuilder, CameraBeforeAndAfterAListing) {
  AppState s;
  EXPECT_EQ(proto::members::encode_document(camera_view(s)),
            R"({"state":"off","device":null,"quality":null,"error":null,"cameras":null,"permission":null})");
  // An empty listing differs from none: before it `cameras` is null, afterwards it is `[]`, so the
  // page can tell "not asked yet" from "no camera found".
  s.cameras.emplace();
  s.camera_permission = appcore::CameraPermission::Denied;
  EXPECT_EQ(proto::members::encode_document(camera_view(s)),
            R"({"state":"off","device":null,"quality":null,"error":null,"cameras":[],"permission":"denied"})");
  s.cameras->push_back(video::CameraInfo{"c1", "Front", true});
  s.camera.phase = appcore::CameraState::Phase::On;
  s.camera.device = "c1";
  s.camera.quality = proto::control::Quality::Hd;
  EXPECT_EQ(proto::members::encode_document(camera_view(s)),
            R"({"state":"on","device":"c1","quality":"hd","error":null,)"
            R"("cameras":[{"id":"c1","name":"Front","builtIn":true}],"permission":"denied"})");

  // The stored frame rate stays in the state but is hidden while sharing is off; it appears as
  // soon as the share is starting.
  s.share.phase = appcore::ShareState::Phase::Off;
  s.share.fps = 30;
  EXPECT_EQ(build(s).share.fps, std::nullopt);
  s.share.phase = appcore::ShareState::Phase::Starting;
  EXPECT_EQ(build(s).share.fps, 30);
  EXPECT_EQ(build(s).share.state, ShareState::Starting);
}

TEST(ViewBuilder, NotificationPause) {
  AppState s;
  // The wall clock is replaced by one that stands at 1000, which makes the boundary exact: a pause
  // until 1000 is already over, one until 1001 still holds. An expired pause also loses its
  // `pausedUntil`.
  s.wall_unix_secs = [] { return std::uint64_t{1000}; };
  const struct {
    appcore::Pause pause;
    std::string json;
  } cases[] = {
      {appcore::Pause::off(), R"("paused":false,"pausedUntil":null})"},
      {appcore::Pause::manual(), R"("paused":true,"pausedUntil":null})"},
      {appcore::Pause::until(999), R"("paused":false,"pausedUntil":null})"},
      {appcore::Pause::until(1000), R"("paused":false,"pausedUntil":null})"},
      {appcore::Pause::until(1001), R"("paused":true,"pausedUntil":1001})"},
  };
  for (const auto& c : cases) {
    s.settings.notify_pause = c.pause;
    const std::string json = proto::members::encode_document(build(s).notifications);
    // Just the end of the JSON is compared, so the other notification members do not matter here.
    // This relies on `paused` and `pausedUntil` being the last two members.
    EXPECT_TRUE(json.ends_with(c.json)) << json;
  }
}

TEST(ViewBuilder, SettingsConstantsAndTheShellsMembers) {
  AppState s;
  s.settings.sound_volume = std::numeric_limits<float>::infinity();
  s.settings.ptt_key = "F13";
  s.mic_test_hear = true;
  // `v` is a snapshot taken before the microphone test starts, so the later checks on it still see
  // the first state; the check after `mic_test_until` is set needs a fresh build.
  View v = build(s);
  EXPECT_EQ(v.sound_volume, 0.6f);
  EXPECT_FALSE(v.mic_test_hear) << "only while a microphone test runs";
  s.mic_test_until = kNow + 5s;
  EXPECT_TRUE(build(s).mic_test_hear);
  EXPECT_EQ(v.ptt_key, "F13");
  // The configured key is passed on as text, but the builder does not claim that it is active and
  // reports no error for it.
  EXPECT_FALSE(v.ptt_key_active);
  EXPECT_EQ(v.ptt_key_error, std::nullopt);
  EXPECT_EQ(v.screen, Screen::Connect);
  EXPECT_EQ(v.ns, Ns::Light);
  EXPECT_EQ(v.atten_db, 100.0f);
  EXPECT_EQ(v.vad_threshold_db, -45.0f);
  EXPECT_EQ(build(s), build(s)) << "the same state and instant give an equal view";
}

TEST(ViewBuilder, ChatPageMembersTheStateHolds) {
  AppState s;
  // 500 lines fill the chat window. `chat_more` then stays false even with `call_chat_more` set,
  // and dropping one line to 499 lets the flag through.
  for (int i = 0; i < 500; ++i) s.call_chat.push_back(appcore::ChatLine{});
  s.call_chat_more = true;
  s.voice_channel = 10;
  EXPECT_FALSE(build(s).chat_more) << "a window of 500 lines shows no more";
  s.call_chat.pop_back();
  View v = build(s);
  EXPECT_TRUE(v.chat_more);
  EXPECT_EQ(v.chat_target, 10u);
  EXPECT_TRUE(v.chat_ready);
  EXPECT_EQ(v.open_text, std::nullopt);

  // An open text channel takes precedence over the voice channel as the chat target.
  // `call_chat_more` is still true here but belongs to the call's chat, so it must not show for
  // channel 20.
  s.text_channel = 20;
  v = build(s);
  EXPECT_EQ(v.chat_target, 20u);
  EXPECT_FALSE(v.chat_more) << "the open channel has no chat yet";
  EXPECT_TRUE(v.chat_ready);
  // Indexing creates the chat entry that was absent until now. A pending `awaiting` value is what
  // makes the chat not ready.
  s.text_chats[20].awaiting = 4;
  s.text_chats[20].loading_newer = true;
  v = build(s);
  EXPECT_FALSE(v.chat_ready);
  EXPECT_TRUE(v.chat_loading_newer);
}

TEST(ViewBuilder, VoiceTestPhases) {
  namespace vt = appcore::voice_test;
  vt::TestFlow flow;
  EXPECT_EQ(proto::members::encode_document(test_view(flow)),
            R"({"phase":"idle","recordSecs":10,"progress":0.0,"levelDb":-100.0,"labels":[],"best":null,)"
            R"("robotic":[],"playing":null,"modes":[],"winner":null,"saved":null,"error":null})");

  // Progress is the recorded amount over the full recording: 240'000 giving 0.5 means 480'000 in
  // all, which is 48'000 for each of the 10 `recordSecs`.
  flow.phase.value = vt::Phase::Recording{240'000, -31.5f};
  TestView v = test_view(flow);
  EXPECT_EQ(v.phase, TestPhase::Recording);
  EXPECT_EQ(v.progress, 0.5f);
  EXPECT_EQ(v.level_db, -31.5f);

  // Processing carries its own fraction, which is shown unchanged, and the level drops back to the
  // idle -100 since nothing is being recorded.
  flow.phase.value = vt::Phase::Processing{0.25f};
  EXPECT_EQ(test_view(flow).progress, 0.25f);
  EXPECT_EQ(test_view(flow).level_db, -100.0f);

  // The three lists run in parallel, and `best` and `playing` are positions in them. While
  // listening the view gives the letters A to C in place of the modes, so the comparison stays
  // blind.
  flow.modes = {audio::NsMode::off(), audio::NsMode::strong(30.0f), audio::NsMode::light()};
  flow.robotic = {false, true, false};
  flow.best = 1;
  flow.playing = 2;
  flow.phase.value = vt::Phase::Listening{};
  v = test_view(flow);
  EXPECT_EQ(v.progress, 0.0f);
  EXPECT_EQ(v.level_db, -100.0f);
  EXPECT_EQ(v.labels, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(v.robotic, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(v.winner, std::nullopt) << "hidden until revealed";
  EXPECT_TRUE(v.modes.empty());

  vt::Phase::Revealed revealed;
  // The revealed modes keep the order of the letters, so `best` = 1 points at the second,
  // "strong:30", and the winner is `Strong`.
  for (const char* mode : {"off", "strong:30", "light"}) revealed.result.labels.push_back({"", mode, false, false});
  flow.phase.value = revealed;
  flow.notice = "/home/ana/.config/dovrin/voice-tests/1.json";
  v = test_view(flow);
  EXPECT_EQ(v.modes, (std::vector<std::string>{"off", "strong:30", "light"}));
  EXPECT_EQ(v.winner, Ns::Strong) << "the kind, whatever its attenuation";
  EXPECT_EQ(v.saved, flow.notice);
  // Position 3 is one past the last of three modes. Such a choice must give no winner, just like
  // no choice at all below.
  flow.best = 3;
  EXPECT_EQ(test_view(flow).winner, std::nullopt);
  flow.best.reset();
  EXPECT_EQ(test_view(flow).winner, std::nullopt);

  flow.phase.value = vt::Phase::Failed{"microphone failed"};
  EXPECT_EQ(test_view(flow).error, "microphone failed");
  EXPECT_EQ(test_view(flow).phase, TestPhase::Failed);
}

}  // namespace
}  // namespace dovrin::view
