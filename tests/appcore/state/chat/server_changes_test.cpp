// Edits, deletions, reactions and pins the server reports, applied to windows and pins.

#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace dovrin::appcore {
namespace {

using namespace testing;

// Applies changes reported by the server to a connected reducer and checks that each reaches the
// places holding a copy of the message: the window's lines, replies quoting it, lines held aside,
// the pins list and the user's drafts. The tests plant such copies directly in the state, then
// send control messages through apply and read the result. The edited helper builds an edit in
// channel 20, with the mentioned persons as an optional list.
proto::control::server::ChatEdited edited(std::uint64_t id, std::string text, std::vector<std::uint32_t> ids = {}) {
  proto::control::server::ChatEdited e;
  e.channel_id = 20;
  e.message_id = id;
  e.text = std::move(text);
  e.mentions = std::move(ids);
  return e;
}

TEST(ServerChangesTest, EditsUpdateLinesRepliesAndMayNotifyOnce) {
  ChatReducer r;
  // The window loses focus first, so that a mention in the open channel can raise a notification.
  r.apply(Event::WindowFocus{false});
  r.state.users[2].channel_id = 11;
  auto reply = chat(20, 11, 2, "about that");
  reply.reply = proto::control::ReplyRef{5, 200u, "ben", "m5", false};
  r.apply(session(reply));
  r.news().held.push_back(r.news().lines.back());  // the same reply held aside

  r.apply(control(edited(5, "m5 changed")));
  EXPECT_EQ(r.news().line(5)->text, "m5 changed");
  EXPECT_TRUE(r.news().line(5)->edited);
  EXPECT_EQ(r.news().line(11)->reply->snippet, "m5 changed");
  EXPECT_EQ(r.news().held.back().reply->snippet, "m5 changed");
  EXPECT_TRUE(r.state.notifications.empty());

  r.apply(control(edited(6, "now <@100>", {100})));  // newly mentions us
  EXPECT_TRUE(r.news().line(6)->mentions_me);
  EXPECT_EQ(r.state.notifications.size(), 1u);
  // Clearing the record and letting 20 seconds pass rules out other reasons for silence: only the
  // line's earlier mention of us holds the second notification back.
  r.state.notified.clear();
  r.advance(std::chrono::seconds(20));
  r.apply(control(edited(6, "still <@100>", {100})));  // mentioned us already
  EXPECT_EQ(r.state.notifications.size(), 1u);
}

TEST(ServerChangesTest, DeletionsLeaveTombstones) {
  ChatReducer r;
  auto reply = chat(20, 11, 2, "about that");
  reply.reply = proto::control::ReplyRef{5, 200u, "ben", "m5", false};
  r.apply(session(reply));
  r.news().line(5)->reactions = {{"x", {3}, false}};
  r.news().pins.lines = {*r.news().line(5)};
  r.news().reply = ReplyDraft{5, "ben", "m5"};
  r.news().editing.emplace(5, "m5");

  proto::control::server::ChatDeleted d;
  d.channel_id = 20;
  d.message_id = 5;
  r.apply(control(d));
  const ChatLine& gone = *r.news().line(5);
  EXPECT_TRUE(gone.deleted);
  EXPECT_TRUE(gone.text.empty() && gone.reactions.empty());
  EXPECT_EQ(gone.from, "ben");
  // The tombstone keeps its sender and time, 1000 * 5 from the fixture, so it stays in place.
  EXPECT_EQ(gone.ts_ms, 5000u);
  const auto& ref = *r.news().line(11)->reply;
  EXPECT_TRUE(ref.deleted && ref.name.empty() && ref.snippet.empty());
  EXPECT_TRUE(r.news().pins.lines.empty());
  EXPECT_FALSE(r.news().reply || r.news().editing);

  // A deleted line can be neither edited nor reacted to.
  r.apply(control(edited(5, "back")));
  EXPECT_TRUE(r.news().line(5)->text.empty());
  EXPECT_EQ(r.apply(Event::React{5, "\xF0\x9F\x91\x8D", true}), Texts{});
}

TEST(ServerChangesTest, ReactionsAndPins) {
  ChatReducer r;
  proto::control::server::ReactionChanged rc{20, 4, "\xF0\x9F\x91\x8D", 100, true};
  r.apply(control(rc));
  ASSERT_EQ(r.news().line(4)->reactions.size(), 1u);
  // Person 100 is us, which makes the reaction ours. Taking back the last one removes the whole
  // entry.
  EXPECT_TRUE(r.news().line(4)->reactions[0].mine);
  rc.on = false;
  r.apply(control(rc));
  EXPECT_TRUE(r.news().line(4)->reactions.empty());

  const auto pin = [&](std::uint64_t id, bool pinned) {
    r.apply(control(proto::control::server::MessagePinned{20, id, pinned, 2}));
  };
  pin(4, true);
  EXPECT_TRUE(r.news().line(4)->pinned);
  ASSERT_EQ(r.news().pins.lines.size(), 1u);
  EXPECT_EQ(r.news().pins.lines[0].id, 4u);
  pin(4, true);   // already listed
  pin(99, true);  // not at hand: counted by id
  // One held line (4) and one bare id (99) make 2; the repeated pin of 4 adds nothing.
  EXPECT_EQ(r.news().pins.count(), 2u);
  pin(99, false);
  pin(4, false);
  EXPECT_EQ(r.news().pins.count(), 0u);
  EXPECT_FALSE(r.news().line(4)->pinned);

  // A pinned deleted line stays unpinned and is counted by id.
  r.news().line(3)->deleted = true;
  pin(3, true);
  EXPECT_FALSE(r.news().line(3)->pinned);
  EXPECT_EQ(r.news().pins.ids, std::set<std::uint64_t>{3});

  // The pins page replaces the list, leaving out deleted entries and id 0.
  proto::control::server::Pins page;
  page.channel_id = 20;
  page.messages = {entry(7), entry(0), entry(8)};
  page.messages[2].deleted = true;
  page.more = true;
  r.apply(control(page));
  // Of 7, 0 and the deleted 8 only 7 is left, and id 3 from the step before is gone too.
  ASSERT_EQ(r.news().pins.lines.size(), 1u);
  EXPECT_TRUE(r.news().pins.lines[0].pinned);
  EXPECT_TRUE(r.news().pins.loaded && r.news().pins.more && r.news().pins.ids.empty());
  page.error = "no";
  r.apply(control(page));
  EXPECT_EQ(r.news().pins.error, "no");
  EXPECT_EQ(r.news().pins.lines.size(), 1u);
}

}  // namespace
}  // namespace dovrin::appcore
