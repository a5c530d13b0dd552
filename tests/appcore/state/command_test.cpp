#include "appcore/state/command.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/state/command_fields.h"

namespace dovrin::appcore {
namespace {

using C = Command;

TEST(CommandTest, EveryVariantHasItsNameAndLogForm) {
  ConnectParams p;
  p.server = "h:1";
  p.name = "a \"b\"";
  p.token = "secret";
  p.devices = audio::DeviceChoice{"mic\n1", std::nullopt, true};
  p.channel = 4;
  p.vad_threshold_db = -45.5f;
  p.ns = audio::NsMode::strong(12.5f);
  p.open = true;
  const auto three = std::make_shared<const std::vector<std::uint8_t>>(3, 0x41);

  // In variant order: row i must be variant i.
  const std::vector<std::pair<C, std::string>> table = {
      {C::Connect{p},
       "Connect { server: \"h:1\", name: \"a \\\"b\\\"\", token: <6 bytes>, devices: DeviceChoice { input: "
       "Some(\"mic\\n1\"), output: None, aec: true }, channel: Some(4), vad_threshold_db: Some(-45.5), ns: Strong { "
       "atten_lim_db: 12.5 }, muted: false, open: true }"},
      {C::StopSession{}, "StopSession"},
      {C::Session{session::SessionCmd::SetUserVolume{9, 0.25f}}, "Session(SetUserVolume { user_id: 9, gain: 0.25 })"},
      {C::SaveSettings{}, "SaveSettings"},
      {C::ListDevices{}, "ListDevices"},
      {C::Upload{"a.png", "image/png", three, 2, 20},
       "Upload { name: \"a.png\", mime: \"image/png\", bytes: <3 bytes>, key: 2, channel_id: 20 }"},
      {C::Download{18446744073709551615u}, "Download { file_id: 18446744073709551615 }"},
      {C::SetAvatarPhoto{"image/jpeg", nullptr}, "SetAvatarPhoto { mime: \"image/jpeg\", bytes: <0 bytes> }"},
      {C::RemoveAvatarPhoto{}, "RemoveAvatarPhoto"},
      {C::Reveal{"/tmp/a b\tc"}, "Reveal { path: \"/tmp/a b\\tc\" }"},
      {C::PickShare{}, "PickShare"},
      {C::StartShare{30}, "StartShare { fps: 30 }"},
      {C::StopShare{}, "StopShare"},
      {C::ShareKeyframe{}, "ShareKeyframe"},
      {C::StartCamera{"cam0", proto::control::Quality::Hd, 3},
       "StartCamera { device: Some(\"cam0\"), quality: Hd, user_id: 3 }"},
      {C::StopCamera{}, "StopCamera"},
      {C::CameraKeyframe{}, "CameraKeyframe"},
      {C::ListCameras{}, "ListCameras"},
      {C::RequestCameraPermission{}, "RequestCameraPermission"},
  };
  ASSERT_EQ(table.size(), C::kCount);
  EXPECT_EQ(C::name_of(C::kCount), "");
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& [command, text] = table[i];
    EXPECT_EQ(command.index(), i) << text;
    EXPECT_EQ(text.substr(0, command.name().size()), command.name());
    EXPECT_EQ(command.text(), text);
  }
}

TEST(CommandTest, LogFormNeverHoldsTheTokenOrFileContent) {
  ConnectParams p;
  p.token = "hunter2-token";
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'X', 'Y', 'Z', 'Q'});
  for (const C& c : {C{C::Connect{p}}, C{C::Upload{"n", "m", bytes, 1, 1}}, C{C::SetAvatarPhoto{"m", bytes}}}) {
    const std::string text = c.text();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("XYZQ"), std::string::npos) << text;
    EXPECT_EQ(text.find("88"), std::string::npos) << text;  // 'X' as a number
  }
}

TEST(CommandTest, RenderedConnectValuesShowTheTokenOnlyByItsLength) {
  ConnectParams p;
  p.server = "h:1";
  p.token = "hunter2-token";
  p.devices = audio::DeviceChoice{std::nullopt, "spk", false};
  const std::vector<std::pair<audio::NsMode, std::string>> modes = {
      {audio::NsMode::off(), "Off"},
      {audio::NsMode::light(), "Light"},
      {audio::NsMode::strong(100.0f), "Strong { atten_lim_db: 100.0 }"},
  };
  for (const auto& [mode, shown] : modes) {
    p.ns = mode;
    const std::string text = proto::members::render(p);
    EXPECT_EQ(text,
              "ConnectParams { server: \"h:1\", name: \"\", token: <13 bytes>, devices: DeviceChoice { input: "
              "None, output: Some(\"spk\"), aec: false }, channel: None, vad_threshold_db: None, ns: " +
                  shown + ", muted: false, open: false }");
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  }
  // Nested in another value, the token stays hidden.
  const std::string nested = proto::members::render(std::vector<std::optional<ConnectParams>>{p, std::nullopt});
  EXPECT_NE(nested.find("[Some(ConnectParams { server: \"h:1\", name: \"\", token: <13 bytes>,"), std::string::npos)
      << nested;
  EXPECT_EQ(nested.find("hunter2"), std::string::npos) << nested;
}

}  // namespace
}  // namespace dovrin::appcore
