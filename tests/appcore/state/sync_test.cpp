// The reducer frame: session-event routing, the tick, and the voice-session sync after every event.

#include <gtest/gtest.h>

#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

using session::SessionCmd;
using testing::Reducer;
using testing::Texts;

// Renders an expected command through Command::text(), so that whole lists from apply() compare as
// strings, arguments and order included.
std::string session_text(SessionCmd cmd) { return Command{Command::Session{std::move(cmd)}}.text(); }

// Each case changes a fresh state before connecting. A mute set that early yields only the voice
// state, whereas the mute in the next test, made during the attempt, needs SetMuted as well.
TEST(SyncTest, ConnectedSendsOnlyWhatDiffersFromTheAttempt) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> before;
    Texts voice;  // the voice commands of the Connected call, in order
  };
  // SetVoiceState takes muted, then deafened. Deafening alone still reports {true, true}, since
  // being deafened counts as muted.
  const std::vector<Case> cases = {
      {"unchanged", [](AppState&) {}, {}},
      {"muted before the attempt",
       [](AppState& s) { s.muted = true; },
       {session_text(SessionCmd::SetVoiceState{true, false})}},
      {"deafened before the attempt",
       [](AppState& s) { s.deafened = true; },
       {session_text(SessionCmd::SetDeafened{true}), session_text(SessionCmd::SetVoiceState{true, true})}},
      {"voice activity on", [](AppState& s) { s.settings.voice_activity = true; }, {}},
  };
  for (const auto& c : cases) {
    Reducer r;
    c.before(r.state);
    Texts got = r.connect(std::nullopt);
    // Avatar and settings commands can come with connecting too; they are dropped so that the
    // comparison covers the voice commands only.
    std::erase_if(got, [](const std::string& t) { return t.starts_with("Session(SetAvatar") || t == "SaveSettings"; });
    EXPECT_EQ(got, c.voice) << c.name;
  }
}

TEST(SyncTest, ChangeDuringTheAttemptIsSentByConnected) {
  Reducer r;
  r.apply(Event::Connect{"chat.example:47000", "ana", "tok"});
  EXPECT_EQ(r.apply(Event::SetMuted{true}), Texts{});  // not connected: nothing goes out
  const Texts got = r.apply(Event::Connected{Reducer::welcome(std::nullopt)});
  EXPECT_EQ(got, (Texts{session_text(SessionCmd::SetAvatar{0}), session_text(SessionCmd::SetMuted{true}),
                        session_text(SessionCmd::SetVoiceState{true, false})}));
  EXPECT_TRUE(r.state.users.at(1).self_muted);
}

TEST(SyncTest, MuteDeafenAndTransmitSendOnlyOnChange) {
  Reducer r;
  // With sounds on, mute and deafen would add PlayCue commands and break the exact lists below.
  r.state.settings.sounds = false;
  r.connect();
  EXPECT_EQ(r.apply(Event::SetMuted{true}),
            (Texts{session_text(SessionCmd::SetMuted{true}), session_text(SessionCmd::SetVoiceState{true, false})}));
  EXPECT_EQ(r.apply(Event::SetMuted{true}), Texts{});
  EXPECT_EQ(r.apply(Event::ToggleDeafen{}),
            (Texts{session_text(SessionCmd::SetDeafened{true}), session_text(SessionCmd::SetVoiceState{true, true})}));
  EXPECT_EQ(r.apply(Event::SetMuted{false}),  // unmuting while deafened undeafens too
            (Texts{session_text(SessionCmd::SetMuted{false}), session_text(SessionCmd::SetDeafened{false}),
                   session_text(SessionCmd::SetVoiceState{false, false})}));
  EXPECT_FALSE(r.state.users.at(1).deafened);
  // SetPtt carries whether to transmit, not whether push-to-talk mode is on: opening the voice
  // test gives false, closing it gives true again.
  EXPECT_EQ(r.apply(Event::OpenVoiceTest{}), Texts{session_text(SessionCmd::SetPtt{false})});
  EXPECT_FALSE(r.state.sending());
  EXPECT_EQ(r.apply(Event::CloseVoiceTest{}), Texts{session_text(SessionCmd::SetPtt{true})});
  EXPECT_TRUE(r.state.sending());
  r.state.settings.ptt_mode = true;  // as the transmit-mode event will set it
  // The settings are written straight into the state, so a plain Tick shows that the sync picks up
  // a difference whatever event it follows. Push-to-talk mode with no key held means no
  // transmission.
  EXPECT_EQ(r.apply(Event::Tick{}), (Texts{session_text(SessionCmd::SetPtt{false})}));
  r.state.settings.ptt_mode = false;
  r.state.settings.voice_activity = true;
  r.state.settings.vad_threshold_db = -5.0f;
  // The threshold is capped at -10 dB when sent: -5 goes out as -10, while -12 below passes
  // unchanged.
  EXPECT_EQ(r.apply(Event::Tick{}),
            (Texts{session_text(SessionCmd::SetPtt{true}), session_text(SessionCmd::SetVoiceActivity{-10.0f})}));
  r.state.settings.vad_threshold_db = -12.0f;
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{session_text(SessionCmd::SetVoiceActivity{-12.0f})});
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{});
  r.state.settings.ptt_mode = true;
  // Push-to-talk wins over voice activity: voice_activity is still true, yet the threshold is
  // withdrawn with nullopt.
  EXPECT_EQ(r.apply(Event::Tick{}),
            (Texts{session_text(SessionCmd::SetPtt{false}), session_text(SessionCmd::SetVoiceActivity{std::nullopt})}));
}

TEST(SyncTest, CuesFollowMuteAndDeafen) {
  Reducer r;
  // A NaN volume must not reach the cue command; it falls back to 0.6, the value cue() expects.
  r.state.settings.sound_volume = std::numeric_limits<float>::quiet_NaN();
  r.connect(std::nullopt);
  const auto cue = [](audio::Cue c) { return session_text(SessionCmd::PlayCue{c, 0.6f}); };
  const auto cues = [](Texts t) {
    std::erase_if(t, [](const std::string& s) { return !s.starts_with("Session(PlayCue"); });
    return t;
  };
  EXPECT_EQ(cues(r.apply(Event::ToggleDeafen{})), Texts{cue(audio::Cue::Deafen)});
  EXPECT_EQ(cues(r.apply(Event::SetMuted{true})), Texts{});  // muting while deafened: no cue
  // The mute pressed while deafened survives undeafening, which is why the next SetMuted{false} is
  // a real change and sounds Unmute.
  EXPECT_EQ(cues(r.apply(Event::ToggleDeafen{})), Texts{cue(audio::Cue::Undeafen)});
  EXPECT_TRUE(r.state.muted);
  EXPECT_EQ(cues(r.apply(Event::SetMuted{false})), Texts{cue(audio::Cue::Unmute)});
  EXPECT_EQ(cues(r.apply(Event::SetMuted{true})), Texts{cue(audio::Cue::Mute)});
}

TEST(SyncTest, MicTestRunsUntilItsTimeOrAChannel) {
  Reducer r;
  r.connect(std::nullopt);
  EXPECT_EQ(r.apply(Event::StartMicTest{}), Texts{session_text(SessionCmd::SetMicTest{true, false})});
  EXPECT_EQ(r.apply(Event::SetMicTestHear{true}), Texts{session_text(SessionCmd::SetMicTest{true, true})});
  // The deadline itself counts as over: one nanosecond before 30 s the tick sends nothing, at
  // exactly 30 s it sends the stop.
  r.advance(std::chrono::seconds(30) - std::chrono::nanoseconds(1));
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{});
  r.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{session_text(SessionCmd::SetMicTest{false, false})});
  EXPECT_FALSE(r.state.mic_test_until);
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{});

  r.apply(Event::StartMicTest{});
  r.state.voice_channel = 11;  // as a join would set it
  // The clock has not moved since this second start, so the channel alone ends the run.
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{session_text(SessionCmd::SetMicTest{false, false})});
  EXPECT_EQ(r.apply(Event::StartMicTest{}), Texts{});  // not inside a voice channel
  EXPECT_FALSE(r.state.mic_test_until);
}

TEST(SyncTest, SessionEventsRouteAndVideoFramesChangeNothing) {
  Reducer r;
  r.connect();
  r.state.settings.sounds = false;
  EXPECT_EQ(r.apply(Event::Session{SessionEvent{SessionEvent::VideoFrame{}}}), Texts{});
  r.apply(Event::Session{SessionEvent{SessionEvent::Speaking{2, true}}});
  r.apply(Event::Session{SessionEvent{SessionEvent::Speaking{99, false}}});
  EXPECT_EQ(r.state.speaking, (std::set<std::uint32_t>{2}));
  session::Stats stats;
  // Stats and AudioState update the same mic field: 1 reads as Open, 2 as Failed.
  stats.audio_state = 1;
  r.apply(Event::Session{SessionEvent{stats}});
  EXPECT_EQ(r.state.mic, Mic::Open);
  r.apply(Event::Session{SessionEvent{SessionEvent::AudioState{2}}});
  EXPECT_EQ(r.state.mic, Mic::Failed);
  r.apply(Event::Session{SessionEvent{SessionEvent::JoinRefused{11, "full"}}});
  EXPECT_EQ(r.state.error, "join refused: full");
  EXPECT_EQ(r.state.voice_channel, 11u);
  // User 2 was put in the set above, so an empty set here shows that the refusal clears it.
  EXPECT_TRUE(r.state.speaking.empty());
}

}  // namespace
}  // namespace dovrin::appcore
