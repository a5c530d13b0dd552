// Server messages about the roster, channels, media, preferences and the server's name.

#include <gtest/gtest.h>

#include "chat/chat_fixture.h"

namespace dovrin::appcore {
namespace {

using namespace testing;
using proto::control::ChannelKind;
using proto::control::NotifyLevel;

TEST(ApplyControlTest, MovesAndCues) {
  Reducer r;
  r.connect(10);
  // Applies one move and returns the resulting effects as text. An empty channel means the user is
  // in none.
  const auto moved = [&](std::uint32_t user, std::optional<std::uint32_t> to) {
    return r.apply(control(proto::control::server::UserMoved{user, to}));
  };
  r.state.speaking.insert(2);
  // We are in channel 10, so a user going from there to 11 counts as leaving us. The speaking mark
  // has to go too, or it would stay lit for someone we no longer hear.
  EXPECT_EQ(moved(2, 11), Texts{"Session(PlayCue { cue: PeerLeave, gain: 0.6 })"});
  EXPECT_FALSE(r.state.speaking.contains(2));
  r.state.users[3] = user(3, "cy", 11);
  EXPECT_EQ(moved(3, std::nullopt), Texts{});  // between channels not ours
  EXPECT_EQ(moved(2, 10), Texts{"Session(PlayCue { cue: PeerJoin, gain: 0.6 })"});

  EXPECT_EQ(moved(1, 10), Texts{});  // ourselves where we are
  // Set directly, so that being moved out of the channel has a running camera to stop.
  r.state.camera.phase = CameraState::Phase::On;
  EXPECT_EQ(moved(1, std::nullopt), (Texts{"StopCamera", "Session(PlayCue { cue: Disconnect, gain: 0.6 })"}));
  EXPECT_FALSE(r.state.voice_channel);
  // A move made by the server keeps the last channel, although the current one is cleared.
  EXPECT_EQ(r.state.last_voice_channel, 10u);
  EXPECT_EQ(moved(1, 11), Texts{"Session(PlayCue { cue: Join, gain: 0.6 })"});
  EXPECT_EQ(r.state.voice_channel, 11u);
  EXPECT_EQ(r.state.call_chat_channel, 11u);
}

TEST(ApplyControlTest, ChannelListChanges) {
  ChatReducer r;
  // The index operator creates an empty chat for 11, so there are two windows whose fate can be
  // followed.
  r.state.text_chats[11];
  proto::control::server::ChannelsChanged list;
  // The list leaves out the voice channel we are in and turns 20 into a voice channel. That closes
  // 20 as the open text channel, but its chat stays until a list without 20 arrives.
  list.channels = {channel(11, "games"), channel(20, "news", ChannelKind::Voice)};
  r.apply(control(list));
  EXPECT_EQ(r.state.error, "The channel you were in was removed.");
  EXPECT_FALSE(r.state.voice_channel || r.state.last_voice_channel);
  EXPECT_FALSE(r.state.text_channel);  // 20 is no longer a text channel
  EXPECT_TRUE(r.state.text_chats.contains(11) && r.state.text_chats.contains(20));
  list.channels = {channel(11, "games")};
  r.apply(control(list));
  EXPECT_EQ(r.state.text_chats.size(), 1u);
}

// The Welcome of a reconnection is a new channel list too: a channel removed while the link was down
// takes its window with it, and the open one gives way to the call chat.
TEST(ApplyControlTest, AReconnectionDropsTheWindowsOfRemovedChannels) {
  ChatReducer r;
  r.apply(Event::Session{SessionEvent{SessionEvent::Ended{"connection lost"}}});
  // The first retry waits one second, so the clock has to move that far before the tick can start
  // a new attempt.
  r.advance(std::chrono::seconds(1));
  r.apply(Event::Tick{});
  ASSERT_TRUE(r.state.text_chats.contains(20));
  Joined again = Reducer::welcome();
  // Relies on the fixture listing channel 20 last.
  again.channels.pop_back();  // 20 is gone
  r.apply(Event::Connected{std::move(again)});
  ASSERT_TRUE(r.state.connected());
  EXPECT_FALSE(r.state.text_chats.contains(20));
  EXPECT_FALSE(r.state.text_channel);
}

TEST(ApplyControlTest, PreferencesNamesPhotosAndPeople) {
  Reducer r;
  r.connect(10);
  proto::control::server::NotifyPrefs prefs;
  // For a repeated channel the last entry wins, so 20 ends as Mentions. Mentions is the level
  // assumed without an entry and is not stored, which leaves 21 alone in the map.
  prefs.prefs = {
      {20, NotifyLevel::All}, {21, NotifyLevel::Off}, {20, NotifyLevel::Mentions}, {22, NotifyLevel::Mentions}};
  r.apply(control(prefs));
  EXPECT_EQ(r.state.notify_levels, (std::map<std::uint32_t, NotifyLevel>{{21, NotifyLevel::Off}}));

  r.apply(control(proto::control::server::ServerRenamed{"  Den  "}));
  EXPECT_EQ(r.state.server_name, "Den");
  // Forty characters are too many. The name is dropped whole instead of being cut short.
  r.apply(control(proto::control::server::ServerRenamed{std::string(40, 'x')}));
  EXPECT_EQ(r.state.server_name, "");

  proto::control::server::People people;
  people.people = {proto::control::PersonInfo{200, "ben", 0, true, ""}};
  r.apply(control(people));
  // Links the online user 2 to the entry in the people list, so that one photo message has to
  // update both places.
  r.state.users[2].person_id = 200;
  const std::string hash(32, 'a');
  r.apply(control(proto::control::server::AvatarPhotoChanged{2, hash}));
  EXPECT_EQ(r.state.users[2].avatar_photo, hash);
  EXPECT_EQ(r.state.people[0].avatar_photo, hash);
  // Text that is not a hash clears the stored photo instead of being kept.
  r.apply(control(proto::control::server::AvatarPhotoChanged{2, "../etc"}));
  EXPECT_EQ(r.state.people[0].avatar_photo, "");

  r.apply(control(proto::control::server::UserVoiceState{1, true, true}));  // ours: ignored
  EXPECT_FALSE(r.state.users[1].deafened);
  r.apply(control(proto::control::server::UserVoiceState{2, true, false}));
  EXPECT_TRUE(r.state.users[2].self_muted);
}

TEST(ApplyControlTest, OurShareAndCameraFollowTheServer) {
  Reducer r;
  r.connect(10);
  // Sharing starts when the server confirms the request, not when we ask. The reply moves Asking
  // to Starting and produces the effect.
  r.state.share = ShareState{ShareState::Phase::Asking, 15};
  EXPECT_EQ(r.apply(control(proto::control::server::ShareStarted{1, 15})), Texts{"StartShare { fps: 15 }"});
  EXPECT_EQ(r.state.share.phase, ShareState::Phase::Starting);
  EXPECT_EQ(r.apply(control(proto::control::server::ShareStopped{1})), Texts{"StopShare"});
  EXPECT_TRUE(r.state.share.off());

  r.state.camera = CameraState{CameraState::Phase::Asking, "cam0", proto::control::Quality::Sd};
  // The device comes from our own request, but the quality is the one the server names: Sd was
  // asked for and Hd is started.
  EXPECT_EQ(r.apply(control(proto::control::server::CameraStarted{1, proto::control::Quality::Hd})),
            Texts{"StartCamera { device: Some(\"cam0\"), quality: Hd, user_id: 1 }"});
  r.state.camera.phase = CameraState::Phase::On;
  EXPECT_EQ(r.apply(control(proto::control::server::CameraStopped{1})), Texts{"StopCamera"});
  EXPECT_EQ(r.state.camera_error, "the server ended your camera");
  // Our camera is already off at this point, so a start from the server is answered by telling the
  // session to turn it off.
  EXPECT_EQ(r.apply(control(proto::control::server::CameraStarted{1, proto::control::Quality::Sd})),
            Texts{"Session(CameraOff)"});
}

}  // namespace
}  // namespace dovrin::appcore
