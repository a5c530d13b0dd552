/*
 * Checks the values a new AppState starts with, and the helpers that turn states into text or
 * delays. No events are applied here.
 */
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
  // The counters are unsigned, so one sum checks that they start at zero.
  EXPECT_EQ(s.chat_seq + s.chat_epoch + s.jump_seq + s.history_seq + s.upload_seq + s.invite_seq, 0u);
  EXPECT_FALSE(s.sending());
}

TEST(AppStateTest, ConnTextsAndRetryDelays) {
  const rt::Instant origin{};
  EXPECT_EQ(Conn{}.text(origin), "Idle");
  // Instants are printed in nanoseconds from the given origin, so two seconds become 2000000000.
  EXPECT_EQ((Conn{Conn::Connecting{true, 2}}.text(origin)), "Connecting { retrying: true, attempts: 2 }");
  EXPECT_EQ((Conn{Conn::Waiting{1, origin + std::chrono::seconds(2)}}.text(origin)),
            "Waiting { attempts: 1, at_ns: 2000000000 }");
  EXPECT_NE((Conn{Conn::Connecting{false, 0}}), (Conn{Conn::Connecting{true, 0}}));
  // The delay doubles from one second and stops at 30: attempt 4 gives 16, and attempt 5 would
  // give 32. The huge count shows that the doubling does not overflow.
  const std::vector<std::pair<std::uint32_t, int>> delays = {{0, 1},  {1, 2},  {2, 4},  {3, 8},
                                                             {4, 16}, {5, 30}, {6, 30}, {4000000000u, 30}};
  for (const auto& [attempts, secs] : delays) EXPECT_EQ(retry_delay(attempts).count(), secs) << attempts;
  EXPECT_EQ(screen_text(Screen::VoiceTest), "voiceTest");
  // A number outside the known states counts as failed.
  EXPECT_EQ(mic_text(mic_from(7)), "failed");
}

}  // namespace
}  // namespace dovrin::appcore
