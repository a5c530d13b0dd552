// The application model's routing of page actions into the core loop's kinds, from the page's JSON
// through the real action reader and router.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "desktop/main/app_model.h"
#include "desktop/view/action_reader.h"
#include "proto/json.h"

namespace dovrin::desktop {
namespace {

using ModelRouted = BasicRouted<appcore::TestAction>;

// Takes the page's path step by step: text to JSON value, value to action, action to route, route
// to the loop's kind. The EXPECTs don't stop the function, and both results are dereferenced after
// them, so pass only JSON that the reader accepts. An action with a bad value can still qualify,
// as the "loud" mode below does.
ModelRouted routed(std::string_view json) {
  auto value = proto::json::parse(json);
  EXPECT_TRUE(value.has_value()) << json;
  auto action = view::read_action(*value);
  EXPECT_TRUE(action.has_value()) << json;
  return loop_routed(view::route(std::move(*action)));
}

// NativeVideo appears with both flags, so a route that fixed the flag for that setting would fail
// one of the two rows.
TEST(AppModelTest, TheShellSettingsKeepTheirKindAndFlag) {
  const struct {
    const char* json;
    ShellSetting which;
    bool on;
  } cases[] = {
      {R"({"type":"setMenuBar","on":false})", ShellSetting::MenuBar, false},
      {R"({"type":"setMiniWindow","on":true})", ShellSetting::MiniWindow, true},
      {R"({"type":"setNativeVideo","on":true})", ShellSetting::NativeVideo, true},
      {R"({"type":"setNativeVideo","on":false})", ShellSetting::NativeVideo, false},
  };
  for (const auto& c : cases) {
    const ModelRouted r = routed(c.json);
    // The pointer looks into `r`, which is why the result is kept in a variable instead of being
    // used as a temporary.
    const auto* setting = std::get_if<ModelRouted::Setting>(&r.value);
    ASSERT_NE(setting, nullptr) << c.json;
    EXPECT_EQ(setting->which, c.which) << c.json;
    EXPECT_EQ(setting->on, c.on) << c.json;
  }
}

TEST(AppModelTest, EventsTestsAndTheLoopsOwnKindsPassThrough) {
  // `event` and `j` below both point into `join`, so it has to outlive them.
  const ModelRouted join = routed(R"({"type":"join","channelId":7})");
  const auto* event = std::get_if<ModelRouted::Event>(&join.value);
  ASSERT_NE(event, nullptr);
  const auto* j = event->event.get_if<appcore::Event::Join>();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->channel_id, 7u);

  EXPECT_TRUE(std::holds_alternative<ModelRouted::ToggleMute>(routed(R"({"type":"toggleMute"})").value));
  const ModelRouted levels = routed(R"({"type":"levelsWanted","wanted":false})");
  ASSERT_TRUE(std::holds_alternative<ModelRouted::LevelsWanted>(levels.value));
  EXPECT_FALSE(std::get<ModelRouted::LevelsWanted>(levels.value).wanted);

  // The reader lets an unknown mode through; it is the routing that turns it into Invalid, with a
  // text that quotes the mode as the page sent it.
  const ModelRouted bad = routed(R"({"type":"setTransmit","mode":"loud"})");
  ASSERT_TRUE(std::holds_alternative<ModelRouted::Invalid>(bad.value));
  EXPECT_EQ(std::get<ModelRouted::Invalid>(bad.value).text, "transmit mode \"loud\"");
}

}  // namespace
}  // namespace dovrin::desktop
