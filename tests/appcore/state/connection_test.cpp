// The connection lifecycle: connecting, failures, the lost link with its back-off, disconnecting and
// invite links.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::Reducer;
using testing::Texts;

const std::string kOtherInvite = "dovrin://join?host=other.example&port=47001&server=Elsewhere&token=t2&name=Bo";

std::vector<std::string> names(const Texts& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.substr(0, t.find_first_of(" ({")));
  return out;
}

TEST(ConnectionTest, ConnectChecksAndStoresTheForm) {
  struct Case {
    std::string server, name, token;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"   ", "ana", "t", "server and name are required"},
      {"h:1", " \t", "t", "server and name are required"},
      {"  h:1 ", " ana  ", " tok en ", std::nullopt},
  };
  for (const auto& c : cases) {
    Reducer r;
    r.state.settings.server = "old:1";
    r.state.invite = PendingInvite{};
    const Texts got = r.apply(Event::Connect{c.server, c.name, c.token});
    EXPECT_FALSE(r.state.invite);
    EXPECT_EQ(r.state.error, c.error);
    if (c.error) {
      EXPECT_EQ(got, Texts{});
      EXPECT_EQ(r.state.settings.server, "old:1");
      EXPECT_TRUE(r.state.conn.is<Conn::Idle>());
      continue;
    }
    EXPECT_EQ(names(got), (std::vector<std::string>{"SaveSettings", "Connect"}));
    EXPECT_EQ(r.state.settings.server, "h:1");
    EXPECT_EQ(r.state.settings.name, "ana");
    EXPECT_EQ(r.state.settings.token, " tok en ");
    EXPECT_EQ(r.state.conn, (Conn{Conn::Connecting{false, 0}}));
    ASSERT_TRUE(r.state.connect_params);
    EXPECT_EQ(r.state.connect_params->token, " tok en ");
    EXPECT_FALSE(r.state.connect_params->channel);
  }
}

TEST(ConnectionTest, ConnectParamsFollowTheVoiceSettings) {
  Reducer r;
  r.state.deafened = true;
  r.state.settings.voice_activity = true;
  r.state.settings.vad_threshold_db = std::numeric_limits<float>::quiet_NaN();
  r.state.settings.ns = NsKind::Strong;
  r.state.settings.atten_db = 200.0f;
  r.state.settings.input_device = "mic";
  r.apply(Event::Connect{"h:1", "ana", "t"});
  ConnectParams p = *r.state.connect_params;
  EXPECT_TRUE(p.muted);
  EXPECT_TRUE(p.open);
  EXPECT_EQ(p.vad_threshold_db, -70.0f);
  EXPECT_EQ(p.ns, audio::NsMode::strong(100.0f));
  EXPECT_EQ(p.devices, (audio::DeviceChoice{"mic", std::nullopt, true}));

  Reducer ptt;
  ptt.state.settings.ptt_mode = true;
  ptt.state.settings.voice_activity = true;
  ptt.apply(Event::Connect{"h:1", "ana", "t"});
  EXPECT_FALSE(ptt.state.connect_params->open);
  EXPECT_FALSE(ptt.state.connect_params->vad_threshold_db);
}

TEST(ConnectionTest, ConnectOnlyFromIdleAndAutoConnectOnlyWhenComplete) {
  Reducer r;
  r.connect();
  EXPECT_EQ(r.apply(Event::Connect{"x:1", "bo", "t"}), Texts{});
  EXPECT_EQ(r.state.settings.server, "chat.example:47000");

  const std::vector<std::pair<std::function<void(AppState&)>, bool>> autos = {
      {[](AppState&) {}, true},
      {[](AppState& s) { s.settings.auto_connect = false; }, false},
      {[](AppState& s) { s.settings.token.clear(); }, false},
      {[](AppState& s) { s.settings.name = "  "; }, false},
      {[](AppState& s) { s.invite = PendingInvite{}; }, false},
  };
  for (const auto& [setup, starts] : autos) {
    Reducer a;
    setup(a.state);
    const Texts got = a.apply(Event::AutoConnect{});
    EXPECT_EQ(names(got), starts ? std::vector<std::string>{"Connect"} : std::vector<std::string>{});
    EXPECT_EQ(a.state.autoconnecting, starts);
  }
}

TEST(ConnectionTest, ConnectedTakesTheWelcome) {
  Reducer r;
  r.state.settings.auto_connect = false;
  r.state.settings.user_volumes = {{"ben", 1.5f}, {"ana", 0.5f}};
  r.state.settings.muted_users = {"ben"};
  r.state.settings.ns = NsKind::Off;
  r.apply(Event::Connect{"chat.example:47000", "ana", "tok"});
  r.state.settings.ns = NsKind::Strong;  // changed while the attempt ran
  Joined j = Reducer::welcome(10);
  j.users.erase(j.users.begin());  // the server left our own record out
  const Texts got = r.apply(Event::Connected{std::move(j)});
  EXPECT_EQ(names(got),
            (std::vector<std::string>{"SaveSettings", "Session", "Session", "Session", "Session", "Session"}));
  EXPECT_EQ(got[1], "Session(SetAvatar { avatar: 0 })");
  EXPECT_EQ(got[2], "Session(PlayCue { cue: Join, gain: 0.6 })");
  EXPECT_TRUE(got[3].starts_with("Session(SetNs"));
  EXPECT_EQ(got[4], "Session(SetUserVolume { user_id: 2, gain: 1.5 })");
  EXPECT_EQ(got[5], "Session(SetUserMuted { user_id: 2, muted: true })");
  EXPECT_TRUE(r.state.connected());
  EXPECT_TRUE(r.state.settings.auto_connect);
  EXPECT_EQ(r.state.screen, Screen::Main);
  EXPECT_EQ(r.state.server_name, "Home");
  EXPECT_EQ(r.state.me, 1u);
  EXPECT_EQ(r.state.users.at(1).name, "ana");
  EXPECT_EQ(r.state.users.at(1).channel_id, 10u);
  EXPECT_EQ(r.state.last_voice_channel, 10u);
  EXPECT_EQ(r.state.cued_channel, 10u);
  EXPECT_FALSE(r.state.connect_params);
  // A second welcome finds the state connected and is dropped.
  EXPECT_EQ(r.apply(Event::Connected{Reducer::welcome(11)}), Texts{});
  EXPECT_EQ(r.state.voice_channel, 10u);
}

TEST(ConnectionTest, TheWelcomeSendsTheStoredAvatarStyleAndShowsItOnOurRow) {
  Reducer r;
  r.state.settings.avatar = 3;
  r.apply(Event::Connect{"chat.example:47000", "ana", "tok"});
  Joined j = Reducer::welcome(10);
  j.users.at(0).avatar = 1;  // the style the server still has
  const Texts got = r.apply(Event::Connected{std::move(j)});
  EXPECT_NE(std::ranges::find(got, "Session(SetAvatar { avatar: 3 })"), got.end());
  EXPECT_EQ(r.state.users.at(1).avatar, 3);
  EXPECT_EQ(r.state.users.at(2).avatar, 0);
}

TEST(ConnectionTest, FirstFailureStopsAndFatalForgetsEverything) {
  Reducer r;
  r.apply(Event::Connect{"h:1", "ana", "t"});
  r.state.screen = Screen::VoiceTest;
  EXPECT_EQ(r.apply(Event::ConnectFailed{"refused"}), Texts{});
  EXPECT_TRUE(r.state.conn.is<Conn::Idle>());
  EXPECT_EQ(r.state.error, "refused");
  EXPECT_EQ(r.state.screen, Screen::Connect);
  r.advance(seconds(60));
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{});
  EXPECT_EQ(r.apply(Event::ConnectFailed{"late"}), Texts{});  // not connecting: dropped
  EXPECT_EQ(r.state.error, "refused");

  Reducer f;
  f.connect();
  f.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});
  f.advance(seconds(1));
  f.apply(Event::Tick{});
  f.apply(Event::ConnectFailedFatal{"bad token"});
  EXPECT_TRUE(f.state.conn.is<Conn::Idle>());
  EXPECT_FALSE(f.state.stale || f.state.me || f.state.last_voice_channel || f.state.connect_params);
  EXPECT_TRUE(f.state.channels.empty() && f.state.users.empty());
  EXPECT_EQ(f.state.error, "bad token");
  EXPECT_EQ(f.state.screen, Screen::Connect);
}

TEST(ConnectionTest, LostLinkKeepsTheRosterAndBacksOff) {
  Reducer r;
  r.connect(10);
  r.state.users.at(2).sharing = 30;
  r.state.share = ShareState{ShareState::Phase::On, 30};
  const Texts ended = r.apply(Event::Session{SessionEvent{SessionEvent::Ended{"connection reset"}}});
  EXPECT_EQ(ended, (Texts{"StopShare", "StopSession"}));
  EXPECT_TRUE(r.state.stale);
  EXPECT_EQ(r.state.error, "connection reset");
  EXPECT_EQ(r.state.me, 1u);
  EXPECT_EQ(r.state.channels.size(), 3u);
  EXPECT_EQ(r.state.users.size(), 2u);
  EXPECT_FALSE(r.state.users.at(2).sharing);
  EXPECT_FALSE(r.state.voice_channel);
  EXPECT_EQ(r.state.last_voice_channel, 10u);
  EXPECT_FALSE(r.state.sent_gate || r.state.sent_deafened || r.state.sent_voice_state);

  // Each wait: nothing one instant before `at`, the reconnect at `at`, then a failure doubles the wait.
  const std::vector<int> waits = {1, 2, 4, 8, 16, 30, 30};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const auto* w = r.state.conn.get_if<Conn::Waiting>();
    ASSERT_TRUE(w) << i;
    EXPECT_EQ(w->attempts, i);
    EXPECT_EQ(w->at, r.now + seconds(waits[i])) << i;
    r.advance(seconds(waits[i]) - nanoseconds(1));
    EXPECT_EQ(r.apply(Event::Tick{}), Texts{}) << i;
    r.advance(nanoseconds(1));
    const Texts tick = r.apply(Event::Tick{});
    ASSERT_EQ(names(tick), std::vector<std::string>{"Connect"}) << i;
    EXPECT_NE(tick[0].find("channel: Some(10)"), std::string::npos);
    EXPECT_EQ(r.state.conn, (Conn{Conn::Connecting{true, static_cast<std::uint32_t>(i)}}));
    EXPECT_TRUE(r.apply(Event::ConnectFailed{"still down"}).empty());
    EXPECT_EQ(r.state.screen, Screen::Main);
  }
  r.advance(seconds(30));
  r.apply(Event::Tick{});
  r.apply(Event::Connected{Reducer::welcome(10)});
  EXPECT_FALSE(r.state.stale);
  EXPECT_FALSE(r.state.error);
  r.apply(Event::Session{SessionEvent{SessionEvent::Ended{"again"}}});
  EXPECT_EQ(r.state.conn.get_if<Conn::Waiting>()->attempts, 0u);  // the series starts over
}

TEST(ConnectionTest, DisconnectFromAnyStateButIdle) {
  Reducer r;
  r.connect();
  r.state.camera.phase = CameraState::Phase::On;
  const Texts got = r.apply(Event::Disconnect{});
  EXPECT_EQ(got,
            (Texts{"Session(PlayCue { cue: Disconnect, gain: 0.6 })", "StopCamera", "SaveSettings", "StopSession"}));
  EXPECT_TRUE(r.state.conn.is<Conn::Idle>());
  EXPECT_FALSE(r.state.settings.auto_connect);
  EXPECT_FALSE(r.state.last_voice_channel || r.state.me);
  EXPECT_EQ(r.state.server_name, "");
  EXPECT_EQ(r.state.screen, Screen::Connect);
  EXPECT_EQ(r.apply(Event::Disconnect{}), Texts{});

  Reducer waiting;
  waiting.connect();
  waiting.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});
  EXPECT_EQ(waiting.apply(Event::Disconnect{}), (Texts{"SaveSettings", "StopSession"}));  // no cue offline
  EXPECT_FALSE(waiting.state.stale);
  EXPECT_TRUE(waiting.state.users.empty());
}

TEST(ConnectionTest, InvitesWhileIdleConnectedOrAutoConnecting) {
  Reducer bad;
  bad.apply(Event::OpenInvite{InviteUrl{"https://example.org"}});
  EXPECT_EQ(bad.state.error, "This invite link doesn't work: it isn't a Dovrin invite.");
  EXPECT_FALSE(bad.state.invite);

  Reducer idle;
  idle.apply(Event::OpenInvite{InviteUrl{kOtherInvite}});
  ASSERT_TRUE(idle.state.invite);
  EXPECT_FALSE(idle.state.invite->leaves);
  EXPECT_EQ(idle.state.invite->seq, 1u);

  Reducer same;
  same.connect();
  same.state.invite = PendingInvite{};
  same.apply(Event::OpenInvite{InviteUrl{"dovrin://join?host=chat.example&port=47000&token=tok"}});
  EXPECT_FALSE(same.state.invite);
  EXPECT_EQ(same.state.invite_seq, 0u);

  Reducer other;
  other.connect();
  other.apply(Event::OpenInvite{InviteUrl{kOtherInvite}});
  ASSERT_TRUE(other.state.invite);
  EXPECT_EQ(other.state.invite->leaves, "Home");
  other.apply(Event::Disconnect{});
  EXPECT_FALSE(other.state.invite->leaves);

  // A connection the user started is not abandoned: the invite names the address being connected to
  // (no server name is known yet), and the same server and token leave nothing pending.
  Reducer connecting;
  connecting.apply(Event::Connect{"chat.example:47000", "ana", "tok"});
  EXPECT_EQ(connecting.apply(Event::OpenInvite{InviteUrl{kOtherInvite}}), Texts{});
  EXPECT_TRUE(connecting.state.conn.is<Conn::Connecting>());
  ASSERT_TRUE(connecting.state.invite);
  EXPECT_EQ(connecting.state.invite->leaves, "chat.example:47000");
  connecting.apply(Event::OpenInvite{InviteUrl{"dovrin://join?host=chat.example&port=47000&token=tok"}});
  EXPECT_FALSE(connecting.state.invite);
  connecting.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});  // not connected: dropped
  EXPECT_TRUE(connecting.state.conn.is<Conn::Connecting>());

  Reducer autoc;
  autoc.apply(Event::AutoConnect{});
  EXPECT_EQ(autoc.apply(Event::OpenInvite{InviteUrl{kOtherInvite}}), Texts{"StopSession"});
  EXPECT_TRUE(autoc.state.conn.is<Conn::Idle>());
  EXPECT_FALSE(autoc.state.autoconnecting);
  ASSERT_TRUE(autoc.state.invite);
  EXPECT_FALSE(autoc.state.invite->leaves);
}

TEST(ConnectionTest, AcceptInviteLeavesTheServerThenConnects) {
  Reducer r;
  r.connect();
  r.state.share = ShareState{ShareState::Phase::On, 15};
  r.state.camera.phase = CameraState::Phase::On;
  r.apply(Event::OpenInvite{InviteUrl{kOtherInvite}});
  const Texts got = r.apply(Event::AcceptInvite{});
  EXPECT_EQ(names(got), (std::vector<std::string>{"Session", "StopShare", "StopCamera", "SaveSettings", "StopSession",
                                                  "SaveSettings", "Connect"}));
  EXPECT_EQ(r.state.settings.server, "other.example:47001");
  EXPECT_EQ(r.state.settings.name, "ana");  // leaving a server keeps our name
  EXPECT_EQ(r.state.settings.token, "t2");
  EXPECT_FALSE(r.state.invite);
  EXPECT_EQ(r.apply(Event::AcceptInvite{}), Texts{});

  Reducer nameless;
  nameless.state.settings.name = " ";
  nameless.apply(Event::OpenInvite{InviteUrl{"dovrin://join?host=h.example&port=1&token=t"}});
  EXPECT_EQ(nameless.apply(Event::AcceptInvite{}), Texts{});
  EXPECT_EQ(nameless.state.error, "Pick the name your friends will see");
  ASSERT_TRUE(nameless.state.invite);
  EXPECT_EQ(nameless.state.invite->seq, 1u);

  Reducer fresh;
  fresh.state.settings.name = "";
  fresh.apply(Event::OpenInvite{InviteUrl{kOtherInvite}});
  fresh.apply(Event::AcceptInvite{});
  EXPECT_EQ(fresh.state.settings.name, "Bo");
  fresh.apply(Event::OpenInvite{InviteUrl{kOtherInvite}});
  fresh.apply(Event::DismissInvite{});
  EXPECT_FALSE(fresh.state.invite);
}

}  // namespace
}  // namespace dovrin::appcore
