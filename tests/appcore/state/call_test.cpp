// Call and audio settings events.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

using testing::Reducer;
using testing::Texts;

TEST(CallTest, JoinAndLeaveChannels) {
  Reducer r;
  r.connect(10);
  EXPECT_EQ(r.apply(Event::Join{10}), Texts{});  // already there
  EXPECT_EQ(r.apply(Event::Join{20}),            // a text channel opens it
            (Texts{"Session(OpenChannel { channel_id: 20 })", "Session(LoadPins { channel_id: 20 })"}));
  EXPECT_EQ(r.state.text_channel, 20u);
  // The channel to return to is recorded when the join is sent, before the server has answered.
  EXPECT_EQ(r.apply(Event::Join{11}), Texts{"Session(Join { channel_id: 11 })"});
  EXPECT_EQ(r.state.last_voice_channel, 11u);
  // Leaving does not wait for the server either: the voice channel, the channel to rejoin and the
  // cued channel are cleared at once.
  EXPECT_EQ(r.apply(Event::Leave{}), (Texts{"Session(PlayCue { cue: Disconnect, gain: 0.6 })", "Session(Leave)"}));
  EXPECT_FALSE(r.state.voice_channel || r.state.last_voice_channel || r.state.cued_channel);

  Reducer stale;
  stale.connect(10);
  // The link is gone but the state still remembers the call, so Leave has no session to talk to
  // and works on the state alone.
  stale.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});
  EXPECT_EQ(stale.apply(Event::Leave{}), Texts{});  // forgets the channel to rejoin instead
  EXPECT_FALSE(stale.state.last_voice_channel);
  EXPECT_FALSE(stale.state.users.at(1).channel_id);
}

// The session's two events for a join the server answers with an error: the refusal and the error.
void refuse(Reducer& r, std::optional<std::uint32_t> back_in, const std::string& text) {
  r.apply(Event::Session{SessionEvent{SessionEvent::JoinRefused{back_in, text}}});
  r.apply(Event::Session{SessionEvent{SessionEvent::Control{proto::control::server::Error{text}}}});
}

TEST(CallTest, AJoinClearsTheNoticeSoThatEachRefusalSetsItAgain) {
  Reducer r;
  r.connect(10);
  // Two rounds, because a notice that stayed on screen would make a second refusal with the same
  // text look as if nothing had happened.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(r.apply(Event::Join{11}), Texts{"Session(Join { channel_id: 11 })"});
    EXPECT_EQ(r.state.error, std::nullopt) << "attempt " << attempt;
    refuse(r, 10, "channel is full");
    EXPECT_EQ(r.state.error, "channel is full") << "attempt " << attempt;
    EXPECT_EQ(r.state.voice_channel, 10u);
  }

  // A join that succeeds leaves no notice behind.
  r.apply(Event::Join{11});
  // The server confirms a join by reporting that user 1, ourselves, has moved.
  r.apply(Event::Session{SessionEvent{SessionEvent::Control{proto::control::server::UserMoved{1, 11}}}});
  EXPECT_EQ(r.state.error, std::nullopt);
  EXPECT_EQ(r.state.voice_channel, 11u);
}

// A notice has to outlive events that send no join, or the user might miss why the last one
// failed. Each case begins with a refused join and then applies one more step.
TEST(CallTest, OnlyAJoinThatIsSentClearsTheNotice) {
  struct Case {
    const char* what;
    std::function<void(Reducer&)> then;
    std::string error;
  };
  // The last case expects another text, because the end of the session sets its own reason. The
  // join after it cannot be sent and so leaves that reason standing.
  const std::vector<Case> cases = {
      {"a join of the channel we are in", [](Reducer& r) { r.apply(Event::Join{10}); }, "channel is full"},
      {"a join of a text channel", [](Reducer& r) { r.apply(Event::Join{20}); }, "channel is full"},
      {"leaving", [](Reducer& r) { r.apply(Event::Leave{}); }, "channel is full"},
      {"muting", [](Reducer& r) { r.apply(Event::SetMuted{true}); }, "channel is full"},
      {"a tick", [](Reducer& r) { r.apply(Event::Tick{}); }, "channel is full"},
      {"a join while the link is lost",
       [](Reducer& r) {
         r.apply(Event::Session{SessionEvent{SessionEvent::Ended{"link lost"}}});
         r.apply(Event::Join{11});
       },
       "link lost"},
  };
  for (const auto& c : cases) {
    // A new reducer for each case, so that an earlier step cannot have changed the notice.
    Reducer r;
    r.connect(10);
    r.apply(Event::Join{11});
    refuse(r, 10, "channel is full");
    c.then(r);
    EXPECT_EQ(r.state.error, c.error) << c.what;
  }
}

TEST(CallTest, SettingsEventsSaveOnlyOnChange) {
  Reducer r;
  r.connect(10);
  // With sounds off no cue effects mix into the lists below.
  r.state.settings.sounds = false;
  // The rows share one reducer and build on each other, so their order matters. A NaN threshold
  // becomes -70 and reaches the session without a save, as the flag is false; the next row commits
  // that same -70 and merely saves. The attenuation row runs while the mode is still Light, so no
  // SetNs follows. A volume of 3 is limited to 2, user 77 does not exist, and a key made of blanks
  // counts as no key, which is what was set already.
  const std::vector<std::pair<Event, Texts>> table = {
      {Event::SetTransmit{TransmitMode::Open}, {}},
      {Event::SetTransmit{TransmitMode::VoiceActivity},
       {"SaveSettings", "Session(SetVoiceActivity { threshold_db: Some(-45) })"}},
      {Event::SetVadThreshold{std::numeric_limits<float>::quiet_NaN(), false},
       {"Session(SetVoiceActivity { threshold_db: Some(-70) })"}},
      {Event::SetVadThreshold{-70.0f, true}, {"SaveSettings"}},
      {Event::SetNs{NsKind::Light}, {}},
      {Event::SetAtten{40.0f}, {"SaveSettings"}},  // light mode: no SetNs
      {Event::SetNs{NsKind::Off}, {"SaveSettings", "Session(SetNs { mode: Off })"}},
      {Event::SetInputDevice{std::nullopt}, {}},
      {Event::SetEchoCancellation{true}, {}},
      {Event::SetUserVolume{2, 3.0f, true}, {"Session(SetUserVolume { user_id: 2, gain: 2 })", "SaveSettings"}},
      {Event::SetUserVolume{77, 0.5f, true}, {}},
      {Event::SetUserMuted{2, true}, {"Session(SetUserMuted { user_id: 2, muted: true })", "SaveSettings"}},
      {Event::SetAvatar{0}, {}},
      {Event::SetAvatar{3}, {"SaveSettings", "Session(SetAvatar { avatar: 3 })"}},
      {Event::SetPttKey{"  "}, {}},
      {Event::RefreshDevices{}, {"ListDevices"}},
  };
  for (const auto& [event, want] : table) {
    // apply takes the event by move and the table is const, so each row is copied first.
    Event copy = event;
    EXPECT_EQ(r.apply(std::move(copy)), want) << event.name();
  }
  EXPECT_EQ(r.state.settings.user_volumes.at("ben"), 2.0f);
  // A gain of 1 is what a user has without an entry, so the entry is removed instead of stored.
  // The mute is kept separately and stays.
  r.apply(Event::SetUserVolume{2, 1.0f, false});
  EXPECT_FALSE(r.state.settings.user_volumes.contains("ben"));
  EXPECT_TRUE(r.state.settings.muted_users.contains("ben"));
}

TEST(CallTest, PushToTalkCuesOnlyInAChannel) {
  Reducer r;
  r.connect(10);
  r.apply(Event::SetTransmit{TransmitMode::PushToTalk});
  EXPECT_EQ(r.apply(Event::PttDown{}),
            (Texts{"Session(PlayCue { cue: PttOn, gain: 0.6 })", "Session(SetPtt { open: true })"}));
  // A repeated press while the key is down has no further effect, so key repeat cannot play the
  // cue again.
  EXPECT_EQ(r.apply(Event::PttDown{}), Texts{});
  // Changing the key while the old one is held closes the microphone at once. The blanks around
  // the name are trimmed before it is stored.
  EXPECT_EQ(r.apply(Event::SetPttKey{" F5 "}),
            (Texts{"SaveSettings", "Session(PlayCue { cue: PttOff, gain: 0.6 })", "Session(SetPtt { open: false })"}));
  EXPECT_EQ(r.state.settings.ptt_key, "F5");
}

TEST(CallTest, SoundsAndTheirVolume) {
  // commit is false while the slider is being dragged: the value is stored, but nothing is saved
  // and no preview plays. stored is the volume expected in the settings afterwards.
  struct Case {
    const char* name;
    bool connected;
    bool sounds;
    float volume;
    bool commit;
    Texts want;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"committed: saved, then the preview at the new volume",
       true,
       true,
       0.25f,
       true,
       {"SaveSettings", "Session(PlayCue { cue: PeerJoin, gain: 0.25 })"},
       0.25f},
      {"dragging: stored only", true, true, 0.25f, false, {}, 0.25f},
      {"above 1 is stored as 1",
       true,
       true,
       1.5f,
       true,
       {"SaveSettings", "Session(PlayCue { cue: PeerJoin, gain: 1 })"},
       1.0f},
      {"below 0 is stored as 0", true, true, -0.5f, false, {}, 0.0f},
      {"sounds off: no preview", true, false, 0.25f, true, {"SaveSettings"}, 0.25f},
      {"not connected: no preview", false, true, 0.25f, true, {"SaveSettings"}, 0.25f},
      {"not a number keeps the volume", true, true, nan, false, {}, 0.6f},
      {"infinite keeps the volume", true, true, inf, false, {}, 0.6f},
  };
  for (const auto& c : cases) {
    Reducer r;
    // Connected but in no channel, which shows that the preview does not need a call.
    if (c.connected) r.connect(std::nullopt);
    r.state.settings.sounds = c.sounds;
    EXPECT_EQ(r.apply(Event::SetSoundVolume{c.volume, c.commit}), c.want) << c.name;
    EXPECT_EQ(r.state.settings.sound_volume, c.stored) << c.name;
  }

  Reducer r;
  r.connect(std::nullopt);
  EXPECT_EQ(r.apply(Event::SetSounds{true}), Texts{});
  EXPECT_EQ(r.apply(Event::SetSounds{false}), Texts{"SaveSettings"});
  // Deafening also mutes, so three messages go out. Sounds were turned off just before, so no cue
  // leads them.
  EXPECT_EQ(r.apply(Event::ToggleDeafen{}),
            (Texts{"Session(SetMuted { muted: true })", "Session(SetDeafened { deafened: true })",
                   "Session(SetVoiceState { muted: true, deafened: true })"}));
  EXPECT_EQ(r.apply(Event::SetSounds{true}), Texts{"SaveSettings"});
  // The cue falls back to a gain of 0.6 here, so NaN does not reach the session.
  r.state.settings.sound_volume = nan;  // as a hand-edited file may hold it
  EXPECT_EQ(
      r.apply(Event::ToggleDeafen{}),
      (Texts{"Session(PlayCue { cue: Undeafen, gain: 0.6 })", "Session(SetMuted { muted: false })",
             "Session(SetDeafened { deafened: false })", "Session(SetVoiceState { muted: false, deafened: false })"}));
}

TEST(CallTest, StoredVolumesAndMutesFollowTheNameAfterTheWelcome) {
  Reducer r;
  r.state.settings.sounds = false;
  // Volumes and mutes are stored by name, since a user's number is not part of the settings. "ben"
  // has both a gain and a mute, "ana" is ourselves, and "cy" has the neutral gain 1.
  r.state.settings.user_volumes = {{"ben", 1.5f}, {"ana", 0.5f}, {"cy", 1.0f}};
  r.state.settings.muted_users = {"ben", "ana"};
  r.apply(Event::Connect{r.state.settings.server, r.state.settings.name, r.state.settings.token});
  // The fixture's welcome already contains user 1, "ana", and user 2, "ben". The two added below
  // bring a second "ben" and a "cy".
  Joined joined = Reducer::welcome(10);
  joined.users.push_back(testing::user(3, "ben", 11));  // a second "ben"
  joined.users.push_back(testing::user(4, "cy", 11));
  // Our own user (1, "ana") gets nothing; both "ben" get the stored gain and the mute; cy's 1.0 is not sent.
  EXPECT_EQ(
      r.apply(Event::Connected{std::move(joined)}),
      (Texts{"Session(SetAvatar { avatar: 0 })", "Session(SetUserVolume { user_id: 2, gain: 1.5 })",
             "Session(SetUserMuted { user_id: 2, muted: true })", "Session(SetUserVolume { user_id: 3, gain: 1.5 })",
             "Session(SetUserMuted { user_id: 3, muted: true })"}));

  // One name, one entry: a change through either user is the change for both.
  EXPECT_EQ(r.apply(Event::SetUserVolume{3, 0.5f, true}),
            (Texts{"Session(SetUserVolume { user_id: 3, gain: 0.5 })", "SaveSettings"}));
  // The change came through user 3, but it is stored under the shared name and so replaces the 1.5
  // that applied to both.
  EXPECT_EQ(r.state.settings.user_volumes.at("ben"), 0.5f);
  EXPECT_EQ(r.apply(Event::SetUserMuted{2, false}),
            (Texts{"Session(SetUserMuted { user_id: 2, muted: false })", "SaveSettings"}));
  EXPECT_FALSE(r.state.settings.muted_users.contains("ben"));
  EXPECT_EQ(r.apply(Event::SetUserMuted{99, true}), Texts{});
  // NaN is taken as the neutral gain 1. That value is sent to the session, and the stored entry
  // for "cy" goes away.
  EXPECT_EQ(r.apply(Event::SetUserVolume{4, std::numeric_limits<float>::quiet_NaN(), false}),
            Texts{"Session(SetUserVolume { user_id: 4, gain: 1 })"});
  EXPECT_FALSE(r.state.settings.user_volumes.contains("cy"));

  // While not connected the settings change but nothing goes to a session.
  r.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});
  // The roster outlives the lost link, so user 2 can still be matched to "ben" and the setting
  // stored for the next connection.
  EXPECT_EQ(r.apply(Event::SetUserVolume{2, 2.0f, true}), Texts{"SaveSettings"});
  EXPECT_EQ(r.apply(Event::SetUserMuted{2, true}), Texts{"SaveSettings"});
  EXPECT_EQ(r.state.settings.user_volumes.at("ben"), 2.0f);
  EXPECT_TRUE(r.state.settings.muted_users.contains("ben"));
}

}  // namespace
}  // namespace dovrin::appcore
