// Call and audio settings events.

#include <gtest/gtest.h>

#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

using testing::Reducer;
using testing::Texts;

TEST(CallTest, JoinAndLeaveChannels) {
  Reducer r;
  r.connect(10);
  EXPECT_EQ(r.apply(Event::Join{10}), Texts{});  // already there
  EXPECT_EQ(r.apply(Event::Join{20}), Texts{});  // a text channel
  EXPECT_EQ(r.apply(Event::Join{11}), Texts{"Session(Join { channel_id: 11 })"});
  EXPECT_EQ(r.state.last_voice_channel, 11u);
  EXPECT_EQ(r.apply(Event::Leave{}),
            (Texts{"Session(PlayCue { cue: Disconnect, gain: 0.6 })", "Session(Leave)"}));
  EXPECT_FALSE(r.state.voice_channel || r.state.last_voice_channel || r.state.cued_channel);

  Reducer stale;
  stale.connect(10);
  stale.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});
  EXPECT_EQ(stale.apply(Event::Leave{}), Texts{});  // forgets the channel to rejoin instead
  EXPECT_FALSE(stale.state.last_voice_channel);
  EXPECT_FALSE(stale.state.users.at(1).channel_id);
}

TEST(CallTest, SettingsEventsSaveOnlyOnChange) {
  Reducer r;
  r.connect(10);
  r.state.settings.sounds = false;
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
    Event copy = event;
    EXPECT_EQ(r.apply(std::move(copy)), want) << event.name();
  }
  EXPECT_EQ(r.state.settings.user_volumes.at("ben"), 2.0f);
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
  EXPECT_EQ(r.apply(Event::PttDown{}), Texts{});
  EXPECT_EQ(r.apply(Event::SetPttKey{" F5 "}), (Texts{"SaveSettings", "Session(PlayCue { cue: PttOff, gain: 0.6 })",
                                                       "Session(SetPtt { open: false })"}));
  EXPECT_EQ(r.state.settings.ptt_key, "F5");
}

}  // namespace
}  // namespace dovrin::appcore
