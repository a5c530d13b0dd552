#include "appcore/state/app_state.h"

#include <gtest/gtest.h>

#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

TEST(AppStateTest, FreshStateHoldsInitialValues) {
  const AppState s;
  EXPECT_EQ(s.screen, Screen::Connect);
  EXPECT_TRUE(s.conn.is<Conn::Idle>());
  EXPECT_TRUE(s.focused);
  EXPECT_TRUE(s.at_bottom);
  EXPECT_FALSE(s.sent_gate || s.sent_deafened || s.sent_voice_state || s.sent_voice_activity || s.sent_mic_test);
  EXPECT_EQ(s.mark_tokens, 8.0);
  EXPECT_FALSE(s.camera_permission);
  EXPECT_EQ(s.mic, Mic::Closed);
  EXPECT_TRUE(s.share.off());
  EXPECT_TRUE(s.camera.off());
  EXPECT_TRUE(s.channels.empty() && s.users.empty() && s.people.empty() && s.text_chats.empty());
  EXPECT_EQ(s.chat_seq + s.chat_epoch + s.jump_seq + s.history_seq + s.upload_seq + s.invite_seq, 0u);
  EXPECT_FALSE(s.sending());
}

TEST(AppStateTest, CommandsKeepTheirOrderAndLogForms) {
  ASSERT_EQ(Command::kCount, 19u);
  EXPECT_EQ(Command::name_of(0), "Connect");
  EXPECT_EQ(Command::name_of(18), "RequestCameraPermission");
  EXPECT_EQ(Command::name_of(19), "");

  ConnectParams p;
  p.server = "h:1";
  p.name = "a \"b\"";
  p.token = "secret";
  p.channel = 4;
  p.vad_threshold_db = -45.5f;
  p.ns = audio::NsMode::strong(12.5f);
  p.open = true;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(3, 0);
  const std::vector<std::pair<Command, std::string>> table = {
      {Command::Connect{p}, "Connect { server: \"h:1\", name: \"a \\\"b\\\"\", token: <6 bytes>, devices: " +
                                audio::debug_string(p.devices) +
                                ", channel: Some(4), vad_threshold_db: Some(-45.5), ns: " + p.ns.debug() +
                                ", muted: false, open: true }"},
      {Command::StopSession{}, "StopSession"},
      {Command::Session{session::SessionCmd::SetMuted{true}}, "Session(SetMuted { muted: true })"},
      {Command::Upload{"a.png", "image/png", bytes, 2, 20},
       "Upload { name: \"a.png\", mime: \"image/png\", bytes: <3 bytes>, key: 2, channel_id: 20 }"},
      {Command::Download{7}, "Download { file_id: 7 }"},
      {Command::SetAvatarPhoto{"image/jpeg", nullptr}, "SetAvatarPhoto { mime: \"image/jpeg\", bytes: <0 bytes> }"},
      {Command::Reveal{"/tmp/x"}, "Reveal { path: \"/tmp/x\" }"},
      {Command::StartShare{30}, "StartShare { fps: 30 }"},
      {Command::StartCamera{std::nullopt, proto::control::Quality::Hd, 3},
       "StartCamera { device: None, quality: " + std::string(proto::control::debug_name(proto::control::Quality::Hd)) +
           ", user_id: 3 }"},
      {Command::RequestCameraPermission{}, "RequestCameraPermission"},
  };
  for (const auto& [command, text] : table) EXPECT_EQ(command.text(), text);
}

TEST(AppStateTest, ConnTextsAndRetryDelays) {
  const rt::Instant origin{};
  EXPECT_EQ(Conn{}.text(origin), "Idle");
  EXPECT_EQ((Conn{Conn::Connecting{true, 2}}.text(origin)), "Connecting { retrying: true, attempts: 2 }");
  EXPECT_EQ((Conn{Conn::Waiting{1, origin + std::chrono::seconds(2)}}.text(origin)),
            "Waiting { attempts: 1, at_ns: 2000000000 }");
  EXPECT_NE((Conn{Conn::Connecting{false, 0}}), (Conn{Conn::Connecting{true, 0}}));
  const std::vector<std::pair<std::uint32_t, int>> delays = {{0, 1},  {1, 2},  {2, 4},  {3, 8},
                                                             {4, 16}, {5, 30}, {6, 30}, {4000000000u, 30}};
  for (const auto& [attempts, secs] : delays) EXPECT_EQ(retry_delay(attempts).count(), secs) << attempts;
  EXPECT_EQ(screen_text(Screen::VoiceTest), "voiceTest");
  EXPECT_EQ(mic_text(mic_from(7)), "failed");
}

}  // namespace
}  // namespace dovrin::appcore
