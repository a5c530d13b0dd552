// The chat page of the View: chat lines with their quoted replies, the shown window with its flags,
// drafts and pins only for an open text channel, and the current search.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "desktop/view/chat_view.h"
#include "proto/members.h"

namespace dovrin::view {
namespace {

using namespace std::chrono_literals;
using appcore::AppState;
using appcore::ChatLine;

// One hour past the clock's zero leaves room to place typing starts seconds before now, such as
// kChatNow - 10s, without going below zero.
const rt::Instant kChatNow = rt::Instant{} + 1h;

// Sets only the three members that the lookups here read; the rest of the record keeps its
// defaults.
proto::control::PersonInfo person(std::uint32_t id, std::string name, std::uint8_t avatar) {
  proto::control::PersonInfo p;
  p.id = id;
  p.name = std::move(name);
  p.avatar = avatar;
  return p;
}

// The time is derived from the id, so line(5, ...) has ts_ms 1005, the value the JSON checks
// expect as tsMs. The sender is person 7 under the stored name "ana".
ChatLine line(std::uint64_t id, std::string text) {
  ChatLine l;
  l.id = id;
  l.from = "ana";
  l.person = 7;
  l.text = std::move(text);
  l.ts_ms = 1000 + id;
  return l;
}

// Starts from a fresh View on each call, since chat_page fills the one it is given. A second
// page(s) after a change of state therefore shows nothing left over from the first.
View page(const AppState& state) {
  View v;
  chat_page(state, kChatNow, v);
  return v;
}

// A notice has no sender: "from" is written as null, but the "person" key is missing altogether,
// as are "reactions" and "pinned". A page reading these lines has to tell a null member from an
// absent one.
TEST(ChatView, LineMembersAndTheLeftOutOnes) {
  AppState s;
  EXPECT_EQ(proto::members::encode_document(chat_view(s, ChatLine::notice("left the channel"))),
            R"({"id":0,"from":null,"avatar":0,"mine":false,"previews":[],"files":[],"text":"left the channel",)"
            R"("tsMs":0,"mentionsMe":false,"reply":null,"edited":false,"deleted":false})");

  // Sets everything except the reply, so the three keys missing from the notice now appear:
  // "person" after "avatar", and "reactions" and "pinned" at the end.
  ChatLine l = line(5, "see https://x.io");
  l.avatar = 2;
  l.mine = true;
  l.previews.push_back({"https://x.io", "X", "about x", "Xsite", 44});
  l.files.push_back({9, "a.txt", 12, "text/plain"});
  l.reactions.push_back({"+1", {7, 8}, true});
  l.mentions_me = true;
  l.edited = true;
  l.pinned = true;
  EXPECT_EQ(proto::members::encode_document(chat_view(s, l)),
            R"({"id":5,"from":"ana","avatar":2,"person":7,"mine":true,)"
            R"("previews":[{"url":"https://x.io","title":"X","description":"about x","siteName":"Xsite","image":44}],)"
            R"("files":[{"id":9,"name":"a.txt","size":12,"mime":"text/plain"}],"text":"see https://x.io","tsMs":1005,)"
            R"("mentionsMe":true,"reply":null,"edited":true,"deleted":false,)"
            R"("reactions":[{"emoji":"+1","people":[7,8],"mine":true}],"pinned":true})");
}

// The quote's name and avatar come from the people list by the quoted person's id, with the stored
// name as fallback. The line's own sender is not looked up this way, so one line can show an old
// name next to a current one.
TEST(ChatView, QuotedAuthorIsLookedUpAgain) {
  AppState s;
  // Person 3 now has another name than the one stored in the quote, and person 7 is ourselves. The
  // quote's "mine" follows me_person: the first case has a line of our own quoting somebody else,
  // the third the reverse.
  s.me_person = 7;
  s.people = {person(3, "Bo renamed", 4), person(7, "ana", 1)};
  const struct {
    std::optional<std::uint32_t> quoted;
    bool line_mine;
    std::string reply;
  } cases[] = {
      // A person still known: the current name and avatar, not the stored ones.
      {3, true, R"({"id":2,"name":"Bo renamed","avatar":4,"snippet":"hi","deleted":true,"mine":false})"},
      // A person gone: the stored name and avatar 0.
      {99, false, R"({"id":2,"name":"Bo","avatar":0,"snippet":"hi","deleted":true,"mine":false})"},
      // Our own message quoted: mine, whatever the line's own flag.
      {7, false, R"({"id":2,"name":"ana","avatar":1,"snippet":"hi","deleted":true,"mine":true})"},
      // No person: never mine, though we have one.
      {std::nullopt, false, R"({"id":2,"name":"Bo","avatar":0,"snippet":"hi","deleted":true,"mine":false})"},
  };
  for (const auto& c : cases) {
    ChatLine l = line(6, "re");
    l.from = "Bo old name";
    l.mine = c.line_mine;
    l.reply = proto::control::ReplyRef{2, c.quoted, "Bo", "hi", true};
    const ChatView v = chat_view(s, l);
    EXPECT_EQ(proto::members::encode_document(*v.reply), c.reply);
    EXPECT_EQ(v.from, "Bo old name") << "the sender stays as the line holds it";
  }
}

TEST(ChatPage, CallChatWithoutAnOpenTextChannel) {
  AppState s;
  s.call_chat.push_back(line(1, "in the call"));
  s.call_chat_loading = true;
  // Channel 20 has a draft but is not open, so the draft must not reach the page.
  s.text_chats[20].reply = appcore::ReplyDraft{4, "bo", "x"};
  View v = page(s);
  ASSERT_EQ(v.chat.size(), 1u);
  EXPECT_EQ(v.chat[0].text, "in the call");
  EXPECT_EQ(v.chat_target, std::nullopt);
  EXPECT_TRUE(v.typing.empty());
  EXPECT_TRUE(v.chat_ready);
  EXPECT_TRUE(v.chat_loading_older);
  EXPECT_EQ(v.pins, std::nullopt);
  EXPECT_EQ(v.chat_replying, std::nullopt) << "drafts belong to an open text channel only";
  EXPECT_EQ(v.chat_editing, std::nullopt);
  EXPECT_EQ(v.chat_divider, std::nullopt);
  EXPECT_FALSE(v.chat_newer);

  // With no text channel open the target is the voice channel, even while the state is stale. A
  // last_voice_channel alone gives no target.
  s.voice_channel = 10;
  s.stale = true;
  EXPECT_EQ(page(s).chat_target, 10u);
  s.voice_channel.reset();
  s.last_voice_channel = 10;
  EXPECT_EQ(page(s).chat_target, std::nullopt) << "the chat follows the live voice channel";

  // 500 lines with older history: no more; 499: more.
  s.call_chat.assign(500, ChatLine{});
  // The flag stays set through both checks, so the change from no more to more comes from the line
  // count alone.
  s.call_chat_more = true;
  EXPECT_FALSE(page(s).chat_more);
  s.call_chat.pop_back();
  EXPECT_TRUE(page(s).chat_more);

  // An open text channel without a window: empty, no flags, ready, no pins.
  s.voice_channel = 10;
  // Channel 30 has no entry in text_chats, and the call chat still holds 499 lines with its more
  // and loading flags set. None of that may show through once a text channel is open, and the
  // target is 30 although voice channel 10 is live too.
  s.text_channel = 30;
  v = page(s);
  EXPECT_TRUE(v.chat.empty());
  EXPECT_FALSE(v.chat_more);
  EXPECT_FALSE(v.chat_loading_older);
  EXPECT_TRUE(v.chat_ready);
  EXPECT_EQ(v.chat_target, 30u);
  EXPECT_EQ(v.pins, std::nullopt);
}

TEST(ChatPage, OpenTextChannelWindowDraftsTypingAndPins) {
  AppState s;
  s.voice_channel = 10;
  // A decoy: the page must show the two lines of channel 20 and not this one.
  s.call_chat.push_back(line(1, "in the call"));
  s.text_channel = 20;
  appcore::TextChat& chat = s.text_chats[20];
  chat.lines = {line(11, "first"), line(12, "second")};
  chat.more = true;
  chat.newer = true;
  chat.loading_newer = true;
  // With this set the page is expected not to be ready, unlike the channel without a window in the
  // test before.
  chat.awaiting = 3;
  chat.divider = 11;
  chat.reply = appcore::ReplyDraft{12, "ana", "sec"};
  chat.editing = std::pair<std::uint64_t, std::string>{11, "first"};
  // The held lines (11, 5, 4) and the bare ids (2, 3) do not overlap, so the count is 3 + 2 = 5
  // while only the three held lines become messages, in the order they are held.
  chat.pins.lines = {line(11, "first"), line(5, "old"), line(4, "older")};
  chat.pins.ids = {2, 3};
  chat.pins.loaded = true;
  chat.pins.error = "Could not load pins";
  // Of the three starts only person 8 remains: 9 began ten seconds ago and has run out, and 4 is
  // typing in channel 21, which is not the open one.
  s.typing.started(20, 8, kChatNow - 1s);
  s.typing.started(20, 9, kChatNow - 10s);  // expired at kChatNow
  s.typing.started(21, 4, kChatNow);
  s.chat_seq = 4;
  s.chat_epoch = 2;
  s.call_chat_unseen = 1;
  // The sequence number and the id travel together as one chat_jump record, while the missed count
  // is a member of its own.
  s.jump_seq = 3;
  s.jump_id = 11;
  s.jump_missed = 1;

  const View v = page(s);
  ASSERT_EQ(v.chat.size(), 2u);
  EXPECT_EQ(v.chat[1].text, "second") << "the text channel's lines, not the call chat's";
  EXPECT_EQ(v.chat_target, 20u);
  EXPECT_EQ(v.typing, (std::vector<std::uint32_t>{8}));
  EXPECT_FALSE(v.chat_ready);
  EXPECT_TRUE(v.chat_more);
  EXPECT_TRUE(v.chat_newer);
  EXPECT_TRUE(v.chat_loading_newer);
  EXPECT_EQ(v.chat_divider, 11u);
  EXPECT_EQ(proto::members::encode_document(*v.chat_replying), R"({"id":12,"name":"ana","snippet":"sec"})");
  EXPECT_EQ(proto::members::encode_document(*v.chat_editing), R"({"id":11,"text":"first"})");
  EXPECT_EQ(proto::members::encode_document(v.chat_jump), R"({"seq":3,"id":11})");
  EXPECT_EQ(v.chat_jump_missed, 1u);
  EXPECT_EQ(v.chat_seq, 4u);
  EXPECT_EQ(v.chat_epoch, 2u);
  EXPECT_EQ(v.call_chat_unseen, 1u);
  ASSERT_TRUE(v.pins);
  EXPECT_EQ(v.pins->count, 5u) << "three lines held and two ids known";
  EXPECT_EQ(v.pins->messages.size(), 3u);
  EXPECT_EQ(v.pins->messages[1].text, "old");
  EXPECT_TRUE(v.pins->loaded);
  EXPECT_EQ(v.pins->error, "Could not load pins");
}

// A pending page with no position counts as the first one and sets "loading"; a pending page with
// a position, here 40, sets "loadingMore" instead. With no current search there is no view at all.
TEST(ChatPage, SearchFirstPageAndFurtherPages) {
  AppState s;
  EXPECT_EQ(search_view(s), std::nullopt);
  s.searches.current = appcore::Search{"build", 20, 7, proto::control::SearchHas::Link, std::nullopt, 1700};
  s.searches.seq = 2;
  s.searches.pending = appcore::search::Page{};
  std::optional<SearchView> v = search_view(s);
  ASSERT_TRUE(v);
  EXPECT_EQ(proto::members::encode_document(*v),
            R"({"seq":2,"query":"build","channelId":20,"from":7,"has":"link","before":null,"after":1700,)"
            R"("results":[],"more":false,"loading":true,"loadingMore":false,"error":null})");

  s.searches.pending = appcore::search::Page{40};
  s.searches.more = true;
  s.searches.error = "Searching too fast";
  s.people = {person(7, "Ana now", 2)};
  ChatLine hit = line(40, "the build is green");
  hit.reply = proto::control::ReplyRef{39, 7, "Ana then", "x", false};
  // The highlight is a half-open range: in "the build is green" the word "build" takes positions 4
  // to 8, so the pair is 4 and 9.
  s.searches.results.push_back(appcore::SearchResult{hit, 20, std::nullopt, {{{4, 9}}}});
  v = search_view(s);
  EXPECT_FALSE(v->loading);
  EXPECT_TRUE(v->loading_more);
  EXPECT_TRUE(v->more);
  EXPECT_EQ(v->error, "Searching too fast");
  ASSERT_EQ(v->results.size(), 1u);
  EXPECT_EQ(v->results[0].line.reply->name, "Ana now") << "result lines go through the chat line view";
  const std::string json = proto::members::encode_document(v->results[0]);
  EXPECT_TRUE(json.starts_with(R"({"channelId":20,"person":null,"line":{"id":40,)")) << json;
  EXPECT_TRUE(json.ends_with(R"("highlights":[[4,9]]})")) << json;
}

}  // namespace
}  // namespace dovrin::view
