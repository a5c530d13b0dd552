/*
 * Checks the three flags that `CallVideo::of` derives from the app state, then how `Mini::publish`
 * turns such flags into arming and closing. In the cases the first flag follows the setting, the
 * second needs both a connection and a voice channel, and the third tells whether there is video
 * to see, which counts only during a call. Each case alters a fresh in-call state. The second test
 * hands flags straight to one `Mini`, whose state carries over, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "appcore/state/app_state.h"
#include "desktop/mini/mini.h"

namespace dovrin::desktop::mini {
namespace {

using appcore::AppState;
using appcore::CameraState;
using appcore::Conn;
using proto::control::Quality;

// Connected, the mini-window setting on, user 1 in voice channel 10 with user 2 beside them and user 3
// in another channel; nobody shows a camera.
AppState in_call() {
  AppState s;
  s.settings.mini_window = true;
  s.conn = Conn{Conn::Connected{}};
  s.me = 1;
  s.voice_channel = 10;
  for (std::uint32_t id : {1u, 2u, 3u}) {
    proto::control::UserInfo user;
    user.id = id;
    user.channel_id = id == 3 ? 11u : 10u;
    s.users[id] = user;
  }
  return s;
}

TEST(CallVideo, TheFlagsFollowSettingCallAndTheCamerasTheUserSees) {
  struct Case {
    std::string name;
    std::function<void(AppState&)> change;
    CallVideo want;
  };
  const Case cases[] = {
      {"in a call, nobody shows video", [](AppState&) {}, {true, true, false}},
      {"setting off",
       [](AppState& s) {
         // Only the first flag falls with the setting; user 2's camera still raises the third.
         s.settings.mini_window = false;
         s.users[2].camera = Quality::Sd;
       },
       {false, true, true}},
      {"not connected",
       [](AppState& s) {
         s.conn = Conn{};
         s.users[2].camera = Quality::Hd;
       },
       {true, false, false}},
      {"in no voice channel",
       [](AppState& s) {
         s.voice_channel.reset();
         // Watching raises the third flag in the share case below, but not outside a voice
         // channel.
         s.watching = 2;
       },
       {true, false, false}},
      {"a member's camera", [](AppState& s) { s.users[2].camera = Quality::Hd; }, {true, true, true}},
      {"a camera in another channel", [](AppState& s) { s.users[3].camera = Quality::Sd; }, {true, true, false}},
      {"a hidden camera",
       [](AppState& s) {
         s.users[2].camera = Quality::Sd;
         s.hidden_cameras.insert(2);
       },
       {true, true, false}},
      {"a paused camera",
       [](AppState& s) {
         s.users[2].camera = Quality::Sd;
         s.paused_cameras.insert(2);
       },
       {true, true, false}},
      {"the own entry's camera does not count",
       [](AppState& s) { s.users[1].camera = Quality::Sd; },
       {true, true, false}},
      {"own camera only starting",
       [](AppState& s) { s.camera.phase = CameraState::Phase::Starting; },
       {true, true, true}},
      {"own camera asking", [](AppState& s) { s.camera.phase = CameraState::Phase::Asking; }, {true, true, true}},
      {"watching a share", [](AppState& s) { s.watching = 3; }, {true, true, true}},
      {"a hidden camera, but watching",
       [](AppState& s) {
         s.users[2].camera = Quality::Sd;
         s.hidden_cameras.insert(2);
         // Hiding takes away only the camera; watching is enough by itself for the third flag.
         s.watching = 2;
       },
       {true, true, true}},
  };
  for (const Case& c : cases) {
    AppState s = in_call();
    c.change(s);
    EXPECT_EQ(CallVideo::of(s), c.want) << c.name;
  }
}

// The core loop and the main thread may both close the window the mini logic opened: only one of them
// finds `opened` set.
TEST(Mini, PublishingOutOfTheCallClosesAMiniWindowOnce) {
  Mini m;
  EXPECT_FALSE(m.publish({true, true, true}));
  EXPECT_TRUE(m.armed());
  // The test plays the part of whatever opens the window; without this, leaving the call would
  // have nothing to close.
  m.opened = true;
  EXPECT_FALSE(m.publish({true, true, false}));  // still in the call: the window stays
  EXPECT_FALSE(m.armed());
  EXPECT_TRUE(m.opened);
  // Leaving the call with a window open returns true, so the caller closes it, and clears
  // `opened`; the same flags again then return false.
  EXPECT_TRUE(m.publish({true, false, false}));
  EXPECT_FALSE(m.opened);
  EXPECT_FALSE(m.publish({true, false, false}));
}

}  // namespace
}  // namespace dovrin::desktop::mini
