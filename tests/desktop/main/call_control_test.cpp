// The call commands against the application state: what each command asks of the core in each state,
// and the camera wait that lists the cameras and starts the first one, on a manual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/main/call_control.h"
#include "runtime/clock.h"

namespace dovrin::desktop {
namespace {

using appcore::AppState;
using appcore::CameraState;
using appcore::Conn;
using appcore::Event;
using appcore::ShareState;
using proto::control::Quality;
using namespace std::chrono_literals;

// The event as "Name" or "Name field..." for the events the commands make; "-" for none.
std::string describe(const std::optional<Event>& event) {
  if (!event) return "-";
  // The expected strings in the tests' tables are built from this: the event's name, then only the
  // fields a command chooses. An event with none of the three types below is its bare name, such
  // as "Leave".
  std::string text(event->name());
  if (const auto* e = event->get_if<Event::SetMuted>()) text += e->muted ? " true" : " false";
  if (const auto* e = event->get_if<Event::CameraOn>())
    text += " " + e->device + (e->quality == Quality::Hd ? " hd" : " sd");
  if (const auto* e = event->get_if<Event::StartShare>()) text += " " + std::to_string(e->fps);
  return text;
}

// Connected and in voice channel 7. Both halves matter to the camera and share commands: the table
// below clears only the channel and the camera press then yields no event. The number itself has
// no meaning beyond being set.
AppState in_call() {
  AppState state;
  state.conn = Conn{Conn::Connected{}};
  state.voice_channel = 7;
  return state;
}

CameraState camera(CameraState::Phase phase, std::string device = "cam", Quality quality = Quality::Sd) {
  return CameraState{.phase = phase, .device = std::move(device), .quality = quality};
}

// A running or starting camera or share is stopped by its command in or out of a call, while
// starting one needs the call. A remembered choice is repeated; with none, the camera asks for a
// listing and the share falls back to 30 frames. Bytes 7 and 255 pin that call_cmd maps values
// past 4 to Leave too.
TEST(CallControlTest, EachCommandInEachState) {
  AppState muted = in_call();
  muted.muted = true;
  AppState deafened = in_call();
  deafened.deafened = true;
  AppState out_of_call;
  AppState connected_no_voice = in_call();
  connected_no_voice.voice_channel.reset();
  AppState camera_asking = in_call();
  camera_asking.camera = camera(CameraState::Phase::Asking);
  AppState camera_on_outside = out_of_call;
  camera_on_outside.camera = camera(CameraState::Phase::On);
  AppState picking = in_call();
  picking.share = ShareState{.phase = ShareState::Phase::Picking, .fps = 15};
  AppState sharing_outside;
  sharing_outside.share = ShareState{.phase = ShareState::Phase::On, .fps = 30};

  const struct {
    const char* what;
    std::uint8_t byte;
    AppState state;
    // Empty means that no camera has been seen yet, which is what separates "ListCameras" from
    // "CameraOn cam sd" in otherwise equal rows.
    std::optional<std::string> remembered_camera;
    std::optional<std::uint8_t> remembered_fps;
    const char* expected;
  } cases[] = {
      {"mute in a call", 0, in_call(), {}, {}, "SetMuted true"},
      {"mute while muted", 0, muted, {}, {}, "SetMuted false"},
      {"mute while deafened", 0, deafened, {}, {}, "SetMuted false"},
      {"mute outside a call", 0, out_of_call, {}, {}, "SetMuted true"},
      {"deafen", 1, out_of_call, {}, {}, "ToggleDeafen"},
      {"camera asking", 2, camera_asking, {}, {}, "CameraOff"},
      {"camera on outside a call", 2, camera_on_outside, {}, {}, "CameraOff"},
      {"camera outside a call", 2, out_of_call, "cam", {}, "-"},
      {"camera connected without voice", 2, connected_no_voice, "cam", {}, "-"},
      {"camera remembered", 2, in_call(), "cam", {}, "CameraOn cam sd"},
      {"camera never seen", 2, in_call(), {}, {}, "ListCameras"},
      {"share while picking", 3, picking, {}, {}, "StopShare"},
      {"share on outside a call", 3, sharing_outside, {}, {}, "StopShare"},
      {"share outside a call", 3, out_of_call, {}, 15, "-"},
      {"share never seen", 3, in_call(), {}, {}, "StartShare 30"},
      {"share seen at 15", 3, in_call(), {}, 15, "StartShare 15"},
      {"leave", 4, out_of_call, {}, {}, "Leave"},
      {"seven is leave", 7, in_call(), {}, {}, "Leave"},
      {"255 is leave", 255, in_call(), {}, {}, "Leave"},
  };
  const rt::Instant now = rt::ManualClock().now();
  for (const auto& c : cases) {
    // A new control for each row, so that neither a wait nor a remembered choice from the row
    // before can decide the result.
    CallControl control;
    control.camera_device = c.remembered_camera;
    control.share_fps = c.remembered_fps;
    // The press gets a copy because it may change the state, as the camera listing does when it
    // drops the old list, and the rows are const.
    AppState state = c.state;
    EXPECT_EQ(describe(control.press(call_cmd(c.byte), state, now)), c.expected) << c.what;
    // Only the camera listing starts a wait.
    EXPECT_EQ(control.camera_wait_until.has_value(), std::string(c.expected) == "ListCameras") << c.what;
  }
}

// No command is pressed before the camera and the share run, so the control can learn the device,
// the quality and the frame rate only from the state its tick is shown.
TEST(CallControlTest, TheMenuRepeatsWhatThePageStarted) {
  rt::ManualClock clock;
  CallControl control;
  AppState state = in_call();
  state.camera = camera(CameraState::Phase::On, "usb-2", Quality::Hd);
  state.share = ShareState{.phase = ShareState::Phase::On, .fps = 15};
  // Seeing the running camera and share is enough to remember them; it must not make an event of
  // its own.
  EXPECT_EQ(describe(control.tick(state, clock.now()).event), "-");
  state.camera = CameraState{};
  state.share = ShareState{};
  // Turned off by other means: the choices stay, across a disconnection too.
  state.conn = Conn{};
  EXPECT_FALSE(control.tick(state, clock.now()).show_main);
  // The fresh state has camera and share off, so both presses below are starts. With either still
  // on, the press would stop it instead and the remembered choice would not show.
  state = in_call();
  EXPECT_EQ(describe(control.press(CallCmd::Camera, state, clock.now())), "CameraOn usb-2 hd");
  EXPECT_EQ(describe(control.press(CallCmd::Share, state, clock.now())), "StartShare 15");
}

class CameraWaitTest : public ::testing::Test {
 protected:
  // Presses camera with nothing remembered: the listing is asked for and the old list dropped.
  void press() {
    // A list from before the press must not count as the answer to it. Were it kept, the next tick
    // could take "stale" for a camera that is still there.
    state.cameras = std::vector<video::CameraInfo>{{"stale", "Stale", false}};
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(describe(control.press(CallCmd::Camera, state, clock.now())), "ListCameras");
    ASSERT_FALSE(state.cameras.has_value());
  }
  // Sets the list and the permission together, as the wait's decision depends on both: a list
  // alone does not start a camera.
  void listed(std::vector<video::CameraInfo> cameras, appcore::CameraPermission permission) {
    state.cameras = std::move(cameras);
    state.camera_permission = permission;
  }

  rt::ManualClock clock;
  CallControl control;
  AppState state = in_call();
  // The order matters: the wait takes the first entry, so "front" is the one expected to start.
  const std::vector<video::CameraInfo> two = {{"front", "Front", true}, {"usb", "USB", false}};
};

TEST_F(CameraWaitTest, AListingWithAuthorizedCamerasStartsTheFirstInSd) {
  press();
  clock.advance(500ms);
  // Half a second in, the list dropped by the press is still absent, so the tick neither starts a
  // camera nor gives up.
  EXPECT_EQ(describe(control.tick(state, clock.now()).event), "-");
  listed(two, appcore::CameraPermission::Authorized);
  const CallControl::Tick tick = control.tick(state, clock.now());
  EXPECT_EQ(describe(tick.event), "CameraOn front sd");
  EXPECT_FALSE(tick.show_main);
  // The wait is over: the next tick does nothing more.
  EXPECT_EQ(describe(control.tick(state, clock.now()).event), "-");
}

// An answer has arrived in each row, but either it holds no camera or the permission is something
// other than Authorized. The tick then asks for the main window instead of making an event.
TEST_F(CameraWaitTest, AListingThatCannotStartACameraBringsTheMainWindow) {
  const struct {
    const char* what;
    std::vector<video::CameraInfo> cameras;
    std::optional<appcore::CameraPermission> permission;
  } cases[] = {
      {"no cameras", {}, appcore::CameraPermission::Authorized},
      {"not determined", two, appcore::CameraPermission::NotDetermined},
      {"denied", two, appcore::CameraPermission::Denied},
      {"restricted", two, appcore::CameraPermission::Restricted},
      {"no permission read", two, std::nullopt},
  };
  for (const auto& c : cases) {
    // Ends whatever the previous row left in the control. The state is kept, since the press
    // clears the list and the row then sets both the list and the permission.
    control = CallControl{};
    press();
    // For the first row this is a list that is present but empty, which is an answer. An absent
    // list would mean that the wait goes on.
    state.cameras = c.cameras;
    state.camera_permission = c.permission;
    const CallControl::Tick tick = control.tick(state, clock.now());
    EXPECT_TRUE(tick.show_main) << c.what;
    EXPECT_EQ(describe(tick.event), "-") << c.what;
    // The same unusable listing is still in the state, yet the window is asked for once: the first
    // tick ended the wait.
    EXPECT_FALSE(control.tick(state, clock.now()).show_main) << c.what;
  }
}

// Three ways for the wait to end with neither an event nor the main window: its time runs out, a
// camera is already starting, or the call is gone.
TEST_F(CameraWaitTest, TheWaitEndsSilently) {
  const struct {
    const char* what;
    std::function<void()> meanwhile;
  } cases[] = {
      {"three seconds pass", [this] { clock.advance(3s); }},
      {"the camera turns on by other means", [this] { state.camera = camera(CameraState::Phase::Starting, "usb"); }},
      {"the call ends", [this] { state.voice_channel.reset(); }},
  };
  for (const auto& c : cases) {
    control = CallControl{};
    // The rows change the camera and the voice channel, so each starts from a fresh call. The
    // clock is not turned back; the wait counts from the time given to the press.
    state = in_call();
    press();
    c.meanwhile();
    EXPECT_FALSE(control.tick(state, clock.now()).show_main) << c.what;
    EXPECT_FALSE(control.camera_wait_until.has_value()) << c.what;
    // A listing arriving afterwards starts nothing.
    state.camera = CameraState{};
    // Back in the call with the camera off and a good listing, a wait still running would start
    // "front". No event therefore shows that the wait itself is gone.
    state.voice_channel = 7;
    listed(two, appcore::CameraPermission::Authorized);
    EXPECT_EQ(describe(control.tick(state, clock.now()).event), "-") << c.what;
  }
}

// The listing comes 4 s after the first press but 2 s after the second. With a 3 s wait, it can
// start a camera only if the second press set a new end.
TEST_F(CameraWaitTest, ASecondPressRestartsTheWait) {
  press();
  clock.advance(2s);
  press();
  clock.advance(2s);
  listed(two, appcore::CameraPermission::Authorized);
  EXPECT_EQ(describe(control.tick(state, clock.now()).event), "CameraOn front sd");
}

}  // namespace
}  // namespace dovrin::desktop
