// The test server's rules without sockets: read counters, permissions, reactions, search and limits.

#include "tools/testserver/world.h"

#include <gtest/gtest.h>

namespace dovrin::testserver {
namespace {
namespace client = proto::control::client;
namespace server = proto::control::server;

// Picks the messages of one type out of a mixed delivery list, keeping their order. Without a user
// it takes every recipient's copy, so a broadcast to two users counts as two.
template <typename T>
std::vector<T> of_kind(const std::vector<Delivery>& out, std::optional<std::uint32_t> user = std::nullopt) {
  std::vector<T> found;
  for (const auto& d : out) {
    if (user && d.user_id != *user) continue;
    if (auto* t = std::get_if<T>(&d.msg)) found.push_back(*t);
  }
  return found;
}

// A world with two users and a clock that moves only when a test changes `now`. The clock callback
// holds `this`, so a Fixture must stay where it was built. `now` is declared before `world` so
// that it has its value when the world is constructed.
struct Fixture {
  std::uint64_t now = 1'700'000'000'000;
  World world;
  std::uint32_t ada = 0, bruno = 0;

  explicit Fixture(Seed seed = minimal_seed()) : world(std::move(seed), [this] { return now; }) {
    // Ada says hello first and gets id 1, Bruno gets id 2. Tests below rely on these numbers, as
    // in `<@1>` and `people`.
    ada = world.hello({.version = 12, .token = "", .name = "Ada"}, 9000)->user_id;
    bruno = world.hello({.version = 12, .token = "", .name = "Bruno"}, 9000)->user_id;
  }
  std::uint64_t say(std::uint32_t user, std::string text, std::optional<std::uint64_t> reply = std::nullopt) {
    now += 2000;  // stay under the send limit
    auto out =
        world.handle(user, client::ChatSend{.channel_id = 3, .text = std::move(text), .files = {}, .reply_to = reply});
    auto chats = of_kind<server::Chat>(out);
    // Every recipient's copy carries the same message id, so the first will do. 0 means the
    // message was refused.
    return chats.empty() ? 0 : chats.front().id;
  }
  proto::control::ReadState state_of(std::uint32_t user, std::vector<Delivery> out) {
    auto states = of_kind<server::ReadState>(out, user);
    // A mark must answer its user with one read state. The default value returned below lets the
    // test go on to report its other failures.
    EXPECT_EQ(states.size(), 1u);
    return states.empty() ? proto::control::ReadState{} : states.back().state;
  }
};

TEST(TestServerWorld, ReadCountersFollowMentionsRepliesAndMarks) {
  Fixture f;
  const std::uint64_t first = f.say(f.ada, "hello");
  f.say(f.bruno, "hi <@1>");       // mentions Ada (person 1)
  f.say(f.bruno, "reply", first);  // a reply to Ada's message counts as a mention
  f.say(f.bruno, "<@all> look");
  const std::uint64_t last = f.say(f.bruno, "plain");

  // Four messages follow `first`. The direct mention, the reply and the mention of all count as
  // mentions, the plain one does not: 4 unread, 3 mentions.
  auto state = f.state_of(f.ada, f.world.handle(f.ada, client::MarkRead{.channel_id = 3, .message_id = first}));
  EXPECT_EQ(state.last_read_id, first);
  EXPECT_EQ(state.unread, 4u);
  EXPECT_EQ(state.mentions, 3u);

  state = f.state_of(f.ada, f.world.handle(f.ada, client::MarkRead{.channel_id = 3, .message_id = last}));
  EXPECT_EQ(state.unread, 0u);
  state = f.state_of(f.ada, f.world.handle(f.ada, client::MarkUnread{.channel_id = 3, .message_id = last}));
  // Marking a message unread moves the read position to just before it, so that message is unread
  // again. It is the plain one, hence no mentions.
  EXPECT_EQ(state.last_read_id, last - 1);
  EXPECT_EQ(state.unread, 1u);
  EXPECT_EQ(state.mentions, 0u);
}

// The cases run in order on one stored message. Refused edits must leave it as it was, and the
// last edit finds it already deleted.
TEST(TestServerWorld, OnlyAuthorsEditAndDelete) {
  Fixture f;
  const std::uint64_t id = f.say(f.ada, "mine");
  struct Case {
    std::uint32_t user;
    proto::control::ClientMsg msg;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {f.bruno, client::ChatEdit{.channel_id = 3, .message_id = id, .text = "x"},
       "you can only edit your own messages"},
      {f.ada, client::ChatEdit{.channel_id = 3, .message_id = id, .text = "   "}, "empty message"},
      {f.ada, client::ChatEdit{.channel_id = 3, .message_id = id, .text = std::string(2001, 'a')},
       "message too long (max 2000 characters)"},
      {f.ada, client::ChatEdit{.channel_id = 3, .message_id = id, .text = "edited"}, ""},
      {f.bruno, client::ChatDelete{.channel_id = 3, .message_id = id}, "you can only delete your own messages"},
      {f.ada, client::ChatDelete{.channel_id = 3, .message_id = id}, ""},
      {f.ada, client::ChatEdit{.channel_id = 3, .message_id = id, .text = "again"}, "message not found"},
  };
  for (const auto& c : cases) {
    auto out = f.world.handle(c.user, c.msg);
    auto refusals = of_kind<server::ChatRejected>(out);
    if (c.refusal.empty()) {
      EXPECT_TRUE(refusals.empty());
      EXPECT_EQ(out.size(), 2u) << "both users hear of it";
    } else {
      // Fatal on purpose: the next line reads the first refusal and needs it to exist.
      ASSERT_EQ(refusals.size(), 1u) << c.refusal;
      EXPECT_EQ(refusals[0].message, c.refusal);
    }
  }
  // Deleting marks the message and keeps it in the store with its last accepted text, "edited".
  // The entry built for clients is where the text is left out.
  const auto* stored = f.world.chat().find(3, id);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->deleted);
  EXPECT_EQ(stored->text, "edited");
  EXPECT_FALSE(f.world.chat().entry(*stored, 1).text.size()) << "a deleted entry carries no text";
}

TEST(TestServerWorld, ReactionsToggleOncePerPerson) {
  Fixture f;
  const std::uint64_t id = f.say(f.ada, "react to me");
  auto react = [&](std::uint32_t user, std::string emoji, bool on) {
    return f.world.handle(user, client::React{.channel_id = 3, .message_id = id, .emoji = std::move(emoji), .on = on});
  };
  // One change is announced to both users, so two deliveries come back.
  EXPECT_EQ(of_kind<server::ReactionChanged>(react(f.ada, "👍", true)).size(), 2u);
  EXPECT_TRUE(react(f.ada, "👍", true).empty()) << "a repeat changes nothing";
  react(f.bruno, "👍", true);
  // People are listed in the order they reacted, and Ada's repeat did not add her twice.
  EXPECT_EQ(f.world.chat().find(3, id)->reactions.at(0).people, (std::vector<std::uint32_t>{1, 2}));
  react(f.ada, "👍", false);
  react(f.bruno, "👍", false);
  // When the last person takes the reaction back, the whole reaction goes, not just its list of
  // people.
  EXPECT_TRUE(f.world.chat().find(3, id)->reactions.empty());
  auto refused = of_kind<server::ChatRejected>(react(f.ada, "ab", true));
  ASSERT_EQ(refused.size(), 1u);
  // Plain letters are not accepted as an emoji. The flag marks the refusal as one of a reaction
  // rather than of a sent message.
  EXPECT_TRUE(refused[0].react);
}

TEST(TestServerWorld, SearchFiltersPagesAndRateLimit) {
  Fixture f;
  // Odd numbers are Ada's, so she writes 15 of the 30. With Bruno's link message after the loop,
  // 31 messages contain "cats".
  for (int i = 0; i < 30; ++i) f.say(i % 2 ? f.ada : f.bruno, "Cats and dogs " + std::to_string(i));
  f.say(f.bruno, "see https://example.com cats");
  auto query = [](std::string text) {
    client::Search q;
    q.query = std::move(text);
    return q;
  };
  auto search = [&](client::Search q) {
    // A second passes before each search so that the search limit does not get in the way of the
    // filter checks.
    f.now += 1000;
    auto answers = of_kind<server::SearchResults>(f.world.handle(f.ada, q));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? server::SearchResults{} : answers[0];
  };
  auto first = search(query("CATS"));
  // A page holds 25 results, newest first, and upper and lower case match alike.
  EXPECT_EQ(first.results.size(), 25u);
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.results[0].entry.text, "see https://example.com cats");
  // The link ends at offset 23 and a space follows, so "cats" covers 24 up to, but not including,
  // 28.
  EXPECT_EQ(first.results[0].highlights, (std::vector<proto::members::Pair>{{24, 28}}));
  auto next_page = query("cats");
  // The next page starts below the oldest id already shown, which is not repeated: 31 - 25 leaves
  // 6.
  next_page.page_before = first.results.back().entry.id;
  auto second = search(next_page);
  EXPECT_EQ(second.results.size(), 6u);
  EXPECT_FALSE(second.more);
  auto by_ada = query("cats");
  by_ada.from = 1;
  EXPECT_EQ(search(by_ada).results.size(), 15u);
  // An empty query is allowed when a filter narrows the search. Without a filter it is refused, as
  // the check after this one shows.
  auto links = query("");
  links.has = proto::control::SearchHas::Link;
  EXPECT_EQ(search(links).results.size(), 1u);
  EXPECT_EQ(search(query("")).error, "type something to search for");

  std::optional<std::string> error;
  // These searches bypass the helper, so the clock stands still and the burst must reach the limit
  // within ten tries.
  for (int i = 0; i < 10 && !error; ++i) {
    // A refused search is still answered with SearchResults, whose error is set, so index 0 exists
    // either way.
    error = of_kind<server::SearchResults>(f.world.handle(f.ada, query("cats")))[0].error;
  }
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("searching too fast"));
}

TEST(TestServerWorld, ChatLimitsAndVoiceChannelChat) {
  Fixture f;
  struct Case {
    client::ChatSend msg;
    std::string refusal;
  };
  // Each case breaks one rule. A send without a channel means the chat of the voice channel the
  // user is in, and Ada is in none yet.
  const std::vector<Case> cases = {
      {{.channel_id = 99, .text = "x", .files = {}, .reply_to = std::nullopt}, "unknown channel"},
      {{.channel_id = std::nullopt, .text = "x", .files = {}, .reply_to = std::nullopt},
       "join a voice channel to chat in it"},
      {{.channel_id = 3, .text = " \t ", .files = {}, .reply_to = std::nullopt}, "empty message"},
      {{.channel_id = 3, .text = "x", .files = {5}, .reply_to = std::nullopt}, "unknown file"},
      {{.channel_id = 3, .text = "x", .files = {}, .reply_to = 777}, "the message you reply to does not exist"},
  };
  for (const auto& c : cases) {
    // Time passes between sends so that each refusal comes from the rule under test and not from
    // the send limit.
    f.now += 2000;
    auto refusals = of_kind<server::ChatRejected>(f.world.handle(f.ada, c.msg));
    ASSERT_EQ(refusals.size(), 1u) << c.refusal;
    EXPECT_EQ(refusals[0].message, c.refusal);
  }
  // The call chat reaches only the members of the voice channel.
  f.world.handle(f.ada, client::JoinChannel{.channel_id = 1});
  f.now += 2000;
  auto out = f.world.handle(
      f.ada, client::ChatSend{.channel_id = std::nullopt, .text = "in call", .files = {}, .reply_to = std::nullopt});
  // Ada is alone in the voice channel, so her own copy is the single delivery. Bruno, who is
  // connected but not in the channel, gets none.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].user_id, f.ada);
  // Bursts are limited.
  int refused = 0;
  // The clock does not move here, so of ten sends in the same instant five pass and five are
  // refused.
  for (int i = 0; i < 10; ++i) {
    refused +=
        of_kind<server::ChatRejected>(
            f.world.handle(f.bruno,
                           client::ChatSend{.channel_id = 3, .text = "spam", .files = {}, .reply_to = std::nullopt}))
            .size();
  }
  EXPECT_EQ(refused, 5);
}

TEST(TestServerWorld, SharesCamerasAndVideoRouting) {
  Fixture f;
  using proto::voice::PacketKind;
  // Ada is in no voice channel yet, so she cannot share.
  EXPECT_EQ(of_kind<server::ShareRejected>(f.world.handle(f.ada, client::StartShare{.fps = 30})).size(), 1u);
  f.world.handle(f.ada, client::JoinChannel{.channel_id = 1});
  f.world.handle(f.bruno, client::JoinChannel{.channel_id = 1});
  EXPECT_EQ(of_kind<server::ShareStarted>(f.world.handle(f.ada, client::StartShare{.fps = 30})).size(), 2u);
  EXPECT_TRUE(f.world.media_targets(f.ada, PacketKind::ScreenVideo).empty()) << "nobody watches yet";
  auto watch = f.world.handle(f.bruno, client::Watch{.user_id = f.ada});
  // A new watcher has no earlier picture to build on, so the sharer is asked for a key frame at
  // once.
  EXPECT_EQ(of_kind<server::KeyframeNeeded>(watch, f.ada).size(), 1u);
  EXPECT_EQ(f.world.media_targets(f.ada, PacketKind::ScreenVideo), std::vector<std::uint32_t>{f.bruno});
  // Audio goes to the other member of the channel without any Watch, and not back to the speaker.
  EXPECT_EQ(f.world.media_targets(f.ada, PacketKind::Audio), std::vector<std::uint32_t>{f.bruno});

  f.world.handle(f.bruno, client::CameraOn{.quality = proto::control::Quality::Hd});
  // Cameras need no Watch either: members receive them until they hide them, which stops the
  // routing to that one viewer.
  EXPECT_EQ(f.world.media_targets(f.bruno, PacketKind::CameraVideo), std::vector<std::uint32_t>{f.ada});
  f.world.handle(f.ada, client::HideCamera{.user_id = f.bruno});
  EXPECT_TRUE(f.world.media_targets(f.bruno, PacketKind::CameraVideo).empty());

  auto nack = f.world.handle(
      f.bruno,
      client::VideoNack{.user_id = f.ada, .frame = 9, .frags = {1, 4}, .stream = proto::control::Stream::Screen});
  // The relay does not resend by itself: it passes the request on to the sharer with the same
  // fragment numbers.
  auto resend = of_kind<server::ResendFragments>(nack, f.ada);
  ASSERT_EQ(resend.size(), 1u);
  EXPECT_EQ(resend[0].frags, (std::vector<std::uint16_t>{1, 4}));

  // Leaving the channel ends the share and the camera for everyone.
  auto left = f.world.handle(f.bruno, client::LeaveChannel{});
  // Both the one who leaves and the one who stays are told.
  EXPECT_EQ(of_kind<server::CameraStopped>(left).size(), 2u);
  auto gone = f.world.disconnect(f.ada);
  EXPECT_EQ(of_kind<server::ShareStopped>(gone).size(), 2u) << "the leaver is still told before it goes";
  EXPECT_EQ(of_kind<server::UserLeft>(gone).size(), 1u);
}

}  // namespace
}  // namespace dovrin::testserver
