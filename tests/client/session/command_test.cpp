// The command type's fixed order and the text form the logs show.

#include "client/session/command.h"

#include <gtest/gtest.h>

namespace dovrin::session {
namespace {

using C = SessionCmd;

// Pins the number of commands, the positions of a few from first to last, and the names in both
// directions. Inserting or moving a command breaks it.
TEST(SessionCmd, FortyTwoCommandsInTheirFixedOrderWithNamesThatReadBack) {
  static_assert(C::kCount == 42);
  EXPECT_EQ(C(C::Join{}).index(), 0u);
  EXPECT_EQ(C(C::SetUserVolume{}).index(), 11u);
  EXPECT_EQ(C(C::Search{}).index(), 21u);
  EXPECT_EQ(C(C::SetAvatar{}).index(), 30u);
  EXPECT_EQ(C(C::RequestCameraKeyframe{}).index(), 40u);
  EXPECT_EQ(C(C::Shutdown{}).index(), 41u);
  // A default-built command is the first one, Join, with its field at zero.
  EXPECT_EQ(C().text(), "Join { channel_id: 0 }");
  // Two commands sharing a name would fail here, since a name can give back only one index.
  for (std::size_t i = 0; i < C::kCount; ++i) EXPECT_EQ(C::index_of(C::name_of(i)), i) << i;
  // 42 is one past the last index and gives an empty name; an unknown name gives no index.
  EXPECT_EQ(C::name_of(42), "");
  EXPECT_EQ(C::index_of("Nope"), std::nullopt);
}

TEST(SessionCmd, TextFormIsTheNameAndItsFields) {
  // Commands without fields show the bare name. Optional values read None or Some(...), whole
  // floats lose their fraction (-40.0f becomes -40), and quotes inside text are escaped.
  const std::pair<C, std::string> cases[] = {
      {C::Join{7}, "Join { channel_id: 7 }"},
      {C::Leave{}, "Leave"},
      {C::SetVoiceState{true, false}, "SetVoiceState { muted: true, deafened: false }"},
      {C::PlayCue{audio::Cue::PeerJoin, 0.5f}, "PlayCue { cue: PeerJoin, gain: 0.5 }"},
      {C::SetNs{audio::NsMode::strong(12.5f)}, "SetNs { mode: Strong { atten_lim_db: 12.5 } }"},
      {C::SetVoiceActivity{std::nullopt}, "SetVoiceActivity { threshold_db: None }"},
      {C::SetVoiceActivity{-40.0f}, "SetVoiceActivity { threshold_db: Some(-40) }"},
      {C::SetUserVolume{4, 1.25f}, "SetUserVolume { user_id: 4, gain: 1.25 }"},
      {C::SendChatWithFiles{"hi \"you\"", {1, 2}}, "SendChatWithFiles { text: \"hi \\\"you\\\"\", files: [1, 2] }"},
      {C::SendTextChat{3, "x", {}, 9}, "SendTextChat { channel_id: 3, text: \"x\", files: [], reply_to: Some(9) }"},
      {C::Search{"q", 2, std::nullopt, proto::control::SearchHas::Link, std::nullopt, 5, std::nullopt},
       "Search { query: \"q\", channel_id: Some(2), from: None, has: Some(Link), before: None, after: Some(5), "
       "page_before: None }"},
      {C::SetNotify{1, proto::control::NotifyLevel::Mentions}, "SetNotify { channel_id: 1, level: Mentions }"},
      {C::CameraOn{proto::control::Quality::Hd}, "CameraOn { quality: Hd }"},
      {C::SetDevices{audio::DeviceChoice{"mic", std::nullopt, true}},
       "SetDevices { choice: " + audio::debug_string(audio::DeviceChoice{"mic", std::nullopt, true}) + " }"},
      {C::Shutdown{}, "Shutdown"},
  };
  // Compares whole strings, so field names, their order and the spacing are fixed as well.
  for (const auto& [cmd, text] : cases) EXPECT_EQ(cmd.text(), text);
}

}  // namespace
}  // namespace dovrin::session
