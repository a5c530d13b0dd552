// Unread counts, read states against pending marks, the mark bucket, notifications and the badge.

#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace dovrin::appcore {
namespace {

using namespace testing;
using proto::control::ChannelKind;
using proto::control::NotifyLevel;

// A reducer that is not reading channel 20 (the window has no focus) with level `level` on it.
struct Away : ChatReducer {
  explicit Away(NotifyLevel level = NotifyLevel::All) {
    apply(Event::WindowFocus{false});
    state.users[2].channel_id = 11;  // ben is not in our call
    if (level != NotifyLevel::Mentions) state.notify_levels[20] = level;
    state.wall_unix_secs = [] { return std::uint64_t{1000}; };
  }
};

SessionEvent::Chat mention(std::uint32_t channel, std::uint64_t id, std::uint32_t from) {
  auto c = chat(channel, id, from, "hey <@100>");
  c.mentions = {100};
  return c;
}

TEST(UnreadTest, LiveMessagesCountUnlessReadOrOurs) {
  Away r;
  r.apply(session(chat(20, 11, 2)));
  r.apply(session(mention(20, 12, 2)));
  r.apply(session(chat(20, 13, 1)));  // ours
  r.state.users[3] = user(3, "ana-phone");
  r.state.users[3].person_id = 100;  // another session of ours
  r.apply(session(chat(20, 14, 3)));
  r.apply(session(chat(20, 15, 9)));  // unknown sender counts
  EXPECT_EQ(r.news().unread, 3u);
  EXPECT_EQ(r.news().mentions, 1u);
  EXPECT_EQ(r.news().divider, 10u);
  EXPECT_FALSE(r.news().lines.back().mine);
  EXPECT_EQ(r.news().lines.back().from, "user 9");
  EXPECT_EQ(r.state.dock_badge(), 1u);

  // Focus comes back: the last step marks the newest read, at most once per second per channel (10 was
  // marked when the page came).
  r.advance(std::chrono::seconds(1));
  EXPECT_EQ(r.apply(Event::WindowFocus{true}), Texts{"Session(MarkRead { channel_id: 20, message_id: 15 })"});
  EXPECT_EQ(r.news().unread, 0u);
  EXPECT_EQ(r.apply(session(chat(20, 16, 2))), Texts{});
  EXPECT_EQ(r.news().unread, 0u);
  EXPECT_EQ(r.state.pending_marks.at(20).second, r.now + std::chrono::seconds(1));
  r.advance(std::chrono::seconds(1));
  EXPECT_EQ(r.apply(Event::Tick{}), Texts{"Session(MarkRead { channel_id: 20, message_id: 16 })"});
}

TEST(UnreadTest, ManualMarks) {
  Away r;
  r.apply(session(chat(20, 11, 2)));
  // The chosen message is the first unread one: the newest alone is unread, and the mark is queued (and
  // sent by the same event's last step).
  EXPECT_EQ(r.apply(Event::MarkUnread{20, 11}), Texts{"Session(MarkUnread { channel_id: 20, message_id: 11 })"});
  EXPECT_EQ(r.news().unread, 1u);
  EXPECT_EQ(r.news().divider, 10u);
  EXPECT_EQ(r.news().last_read, 10u);
  EXPECT_TRUE(r.news().manual_unread);
  // The server's answer to that mark reads the same.
  r.apply(control(proto::control::server::ReadState{proto::control::ReadState{20, 10, 1, 0}}));
  EXPECT_EQ(r.news().unread, 1u);
  EXPECT_EQ(r.news().last_read, 10u);

  r.apply(Event::MarkUnread{20, 8});
  EXPECT_EQ(r.news().unread, 4u);
  r.apply(Event::WindowFocus{true});  // marked unread: no automatic mark
  EXPECT_EQ(r.news().unread, 4u);

  EXPECT_EQ(r.apply(Event::MarkRead{20}), Texts{"Session(MarkRead { channel_id: 20, message_id: 11 })"});
  EXPECT_EQ(r.news().last_read, 11u);
  EXPECT_FALSE(r.news().manual_unread);

  // An older stretch is marked read up to the newest message.
  r.apply(history(20, entries(1, 5), false, true));
  r.news().unread = 2;
  EXPECT_EQ(r.apply(Event::MarkRead{20}),
            Texts{"Session(MarkRead { channel_id: 20, message_id: 18446744073709551615 })"});
}

TEST(UnreadTest, MarkingUnreadCountsFromTheChosenMessageOn) {
  struct Row {
    std::uint64_t from;
    std::uint64_t unread;
    std::uint64_t mentions;
  };
  // Lines 1..10 and 11 from ben, 12 mentioning us, 13 ours.
  for (const Row row : {Row{13, 0, 0}, Row{12, 1, 1}, Row{11, 2, 1}, Row{1, 12, 1}}) {
    SCOPED_TRACE(row.from);
    Away r;
    r.apply(session(chat(20, 11, 2)));
    r.apply(session(mention(20, 12, 2)));
    r.apply(session(chat(20, 13, 1)));
    r.apply(Event::MarkUnread{20, row.from});
    EXPECT_EQ(r.news().unread, row.unread);
    EXPECT_EQ(r.news().mentions, row.mentions);
    EXPECT_EQ(r.news().divider, row.from - 1);  // the page's first unread line is the chosen one
    EXPECT_EQ(r.news().last_read, row.from - 1);
  }
}

TEST(UnreadTest, ReadStatesYieldToPendingMarks) {
  Away r;
  using proto::control::ReadState;
  r.state.channels.push_back(channel(21, "dev", ChannelKind::Text));
  r.state.text_chats[21].unread = 4;  // never had a server state
  r.state.pending_marks[20] = {PendingMark{PendingMark::Kind::Read, 9}, r.now + std::chrono::seconds(5)};

  proto::control::server::ReadStates all;
  all.states = {ReadState{20, 5, 5, 1}, ReadState{22, 3, 0, 0}};
  r.apply(control(all));
  EXPECT_EQ(r.news().unread, 0u);                   // the pending mark for 9 wins over the state
  EXPECT_EQ(r.news().last_read, 0u);                // no server state yet: zeroed
  EXPECT_EQ(r.state.text_chats.at(21).unread, 0u);  // zeroed though not listed
  EXPECT_FALSE(r.state.text_chats.contains(22));    // not a listed channel: no window

  r.apply(control(proto::control::server::ReadState{ReadState{20, 9, 1, 0}}));  // does not undo the mark
  EXPECT_EQ(r.news().unread, 1u);
  EXPECT_EQ(r.news().last_read, 9u);

  r.state.pending_marks[20] = {PendingMark{PendingMark::Kind::Unread, 3}, r.now + std::chrono::seconds(5)};
  r.apply(control(proto::control::server::ReadState{ReadState{20, 10, 0, 0}}));
  EXPECT_EQ(r.news().last_read, 9u);

  r.state.pending_marks.clear();
  r.state.notified.insert(20);
  r.apply(control(proto::control::server::ReadState{ReadState{20, 10, 0, 0}}));
  EXPECT_EQ(r.news().last_read, 10u);
  EXPECT_FALSE(r.state.notified.contains(20));
}

TEST(UnreadTest, TheBucketSendsEightAtOnceThenTwoPerSecond) {
  Away r;
  for (std::uint32_t id = 30; id < 42; ++id) {
    r.state.channels.push_back(channel(id, "c" + std::to_string(id), ChannelKind::Text));
    r.state.text_chats[id].unread = 1;
  }
  r.state.mark_tokens = 8.0;  // the full bucket (opening the channel spent one)
  auto marks = r.apply(Event::MarkAllRead{});
  EXPECT_EQ(marks.size(), 8u);
  EXPECT_EQ(marks.front(), "Session(MarkRead { channel_id: 30, message_id: 18446744073709551615 })");
  EXPECT_EQ(r.state.pending_marks.size(), 4u);

  std::vector<double> sent_at;
  const auto start = r.now;
  for (int step = 0; step < 400 && !r.state.pending_marks.empty(); ++step) {
    r.advance(std::chrono::milliseconds(10));
    for (std::size_t i = 0; i < r.apply(Event::Tick{}).size(); ++i) {
      sent_at.push_back(std::chrono::duration<double>(r.now - start).count());
    }
  }
  ASSERT_EQ(sent_at.size(), 4u);
  for (std::size_t i = 0; i < sent_at.size(); ++i) EXPECT_NEAR(sent_at[i], 0.5 * double(i + 1), 0.02) << i;
}

TEST(UnreadTest, NotificationRules) {
  Away r;
  r.state.users[3] = user(3, "cy", 10);  // in our call
  r.apply(session(chat(20, 11, 2, "first")));
  ASSERT_EQ(r.state.notifications.size(), 1u);
  EXPECT_EQ(r.state.notifications[0], (Notification{"#news · ben", "first", 20}));
  r.apply(session(chat(20, 12, 2)));  // one per channel until read
  EXPECT_EQ(r.state.notifications.size(), 1u);

  r.apply(Event::MarkRead{20});
  r.advance(std::chrono::seconds(9));
  r.apply(session(chat(20, 13, 2)));  // 10 s apart
  EXPECT_EQ(r.state.notifications.size(), 1u);
  r.advance(std::chrono::seconds(1));
  r.apply(session(chat(20, 14, 3)));  // a call member without a mention
  EXPECT_EQ(r.state.notifications.size(), 1u);
  r.apply(session(mention(20, 15, 3)));
  EXPECT_EQ(r.state.notifications.size(), 2u);

  // Titles without the text.
  struct Case {
    NotifyLevel level;
    bool mention;
    std::string title;
  };
  const Case cases[] = {{NotifyLevel::All, false, "New message in #news"},
                        {NotifyLevel::All, true, "ben mentioned you in #news"},
                        {NotifyLevel::Mentions, true, "ben mentioned you in #news"},
                        {NotifyLevel::Mentions, false, ""},
                        {NotifyLevel::Off, true, ""}};
  for (const auto& c : cases) {
    Away a(c.level);
    a.state.settings.notification_text = false;
    a.apply(session(c.mention ? mention(20, 11, 2) : chat(20, 11, 2)));
    if (c.title.empty()) {
      EXPECT_TRUE(a.state.notifications.empty());
    } else {
      ASSERT_EQ(a.state.notifications.size(), 1u);
      EXPECT_EQ(a.state.notifications[0].title, c.title);
      EXPECT_EQ(a.state.notifications[0].body, "");
    }
    if (c.level == NotifyLevel::Off) {
      EXPECT_EQ(a.news().mentions, 1u);  // counted, yet neither notified nor on the badge
      EXPECT_EQ(a.state.dock_badge(), 0u);
    }
  }
}

TEST(UnreadTest, PauseBadgeAndTheQueueBound) {
  Away r;
  r.state.settings.notify_pause = Pause::until(1001);
  r.apply(session(chat(20, 11, 2)));
  EXPECT_TRUE(r.state.notifications.empty());
  r.state.settings.notify_pause = Pause::until(1000);  // over
  r.apply(session(mention(20, 12, 2)));
  EXPECT_EQ(r.state.notifications.size(), 1u);
  EXPECT_EQ(r.state.dock_badge(), 1u);
  r.state.settings.dock_badge = false;
  EXPECT_EQ(r.state.dock_badge(), 0u);

  for (std::uint32_t i = 0; i < 9; ++i) r.state.queue_notification(Notification{"t", "b", 50 + i}, r.now);
  ASSERT_EQ(r.state.notifications.size(), 8u);
  EXPECT_EQ(r.state.notifications.front().channel, 51u);
}

}  // namespace
}  // namespace dovrin::appcore
