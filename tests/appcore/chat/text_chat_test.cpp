// The window's paging, held lines, reactions, edits and the conversion of stored messages.

#include "appcore/chat/text_chat.h"

#include <gtest/gtest.h>

#include "../state/chat/chat_fixture.h"

namespace dovrin::appcore {
namespace {

using testing::entries;
using testing::entry;
using testing::ids;
using testing::preview;
using testing::range;

ChatLine message(std::uint64_t id) {
  ChatLine l;
  l.id = id;
  l.from = "ben";
  l.text = "m" + std::to_string(id);
  return l;
}

TextChat window(std::uint64_t first, std::uint64_t last) {
  TextChat chat;
  chat.apply_newest(entries(first, last), false, false, 100);
  return chat;
}

TEST(TextChatTest, PushAtTheCapDropsTheOldestAndSetsMoreOnlyForAMessage) {
  for (const bool notice_first : {false, true}) {
    TextChat chat = window(1, 500);
    if (notice_first) {
      chat.lines.pop_front();
      chat.lines.push_front(ChatLine::notice("hello"));
    }
    chat.push(message(501));
    EXPECT_EQ(chat.lines.size(), 500u);
    EXPECT_EQ(chat.lines.back().id, 501u);
    EXPECT_EQ(chat.more, !notice_first) << notice_first;
  }
}

TEST(TextChatTest, OlderPages) {
  struct Case {
    const char* name;
    std::uint64_t window_first;  // window is window_first..window_first+count-1
    std::size_t count;
    std::uint64_t before;
    Page page;
    bool page_more;
    std::size_t size_after;
    std::uint64_t oldest_after;
    bool more_after;
  };
  const Case cases[] = {
      {"fits whole", 101, 100, 101, entries(51, 100), true, 150, 51, true},
      {"480 + 50: the 20 newest added", 101, 480, 101, entries(51, 100), false, 500, 81, true},
      {"full window adds nothing", 101, 500, 101, entries(51, 100), false, 500, 101, true},
      {"wrong before is dropped", 101, 100, 99, entries(51, 100), true, 100, 101, false},
      {"entries at or above the oldest are skipped", 101, 10, 101, entries(95, 105), false, 16, 95, false},
  };
  for (const auto& c : cases) {
    TextChat chat = window(c.window_first, c.window_first + c.count - 1);
    chat.loading_older = true;
    chat.apply_older(c.page, c.page_more, c.before, 100);
    EXPECT_FALSE(chat.loading_older) << c.name;
    EXPECT_EQ(chat.lines.size(), c.size_after) << c.name;
    EXPECT_EQ(chat.oldest_id(), c.oldest_after) << c.name;
    EXPECT_EQ(chat.more, c.more_after) << c.name;
    EXPECT_EQ(chat.newest_id(), c.window_first + c.count - 1) << c.name;  // the newest lines are never given up
  }
}

// Pages come oldest first, but a page out of order must still find every line's entry (the first of
// equal ids) for the previews it carries over.
TEST(TextChatTest, NewestPageOutOfOrderStillCarriesPreviewsToTheFirstEqualEntry) {
  TextChat chat = window(1, 5);
  chat.lines[2].previews = {preview("https://b")};
  chat.lines[4].previews = {preview("https://c")};
  Page page = entries(1, 5);
  std::swap(page[0], page[3]);             // ids 4 2 3 1 5
  page.insert(page.begin() + 4, page[2]);  // id 3 again, after the first: 4 2 3 1 3 5
  chat.apply_newest(std::move(page), false, false, 100);
  ASSERT_EQ(ids(chat.lines), (std::vector<std::uint64_t>{4, 2, 3, 1, 3, 5}));
  ASSERT_EQ(chat.lines[2].previews.size(), 1u);
  EXPECT_EQ(chat.lines[2].previews[0].url, "https://b");
  EXPECT_TRUE(chat.lines[4].previews.empty());
  ASSERT_EQ(chat.lines[5].previews.size(), 1u);
  EXPECT_EQ(chat.lines[5].previews[0].url, "https://c");
}

TEST(TextChatTest, NewestPageKeepsLiveLinesAndPreviewsAndDropsNotices) {
  TextChat chat = window(1, 5);
  chat.lines[2].previews = {preview("https://a"), preview("https://b")};  // arrived live on 3
  chat.push(ChatLine::notice("not sent: x"));
  chat.push(message(6));  // live, newer than the coming page

  Page page = entries(1, 5);
  page[2].previews = {preview("https://a")};
  chat.loading_older = true;
  chat.around = 3;
  chat.apply_newest(std::move(page), true, false, 100);
  EXPECT_EQ(ids(chat.lines), range(1, 6));
  ASSERT_EQ(chat.lines[2].previews.size(), 2u);  // "a" not doubled, "b" carried over
  EXPECT_EQ(chat.lines[2].previews[1].url, "https://b");
  EXPECT_TRUE(chat.more);
  EXPECT_FALSE(chat.loading_older || chat.around);

  // An empty page keeps every message line and drops the notices.
  chat.push(ChatLine::notice("n"));
  chat.apply_newest({}, false, false, 100);
  EXPECT_EQ(ids(chat.lines), range(1, 6));

  // More than 500 lines: the oldest go and `more` is set.
  chat.apply_newest(entries(1, 600), false, false, 100);
  EXPECT_EQ(chat.lines.size(), 500u);
  EXPECT_EQ(chat.oldest_id(), 101u);
  EXPECT_TRUE(chat.more);
}

// A stored message whose texts, reactions, reply, files and flags vary with `seed`.
proto::control::ChatEntry varied(std::uint64_t id, int seed) {
  auto e = entry(id, std::string(static_cast<std::size_t>(20 + seed * 7), static_cast<char>('a' + seed)),
                 seed % 2 ? "a name too long for the short buffer" : "ben");
  if (seed % 3 == 0) e.reactions = {{"x", {100, 3}}, {"y", {4}}, {"z", {5, 6}}};
  if (seed % 3 == 1) e.reactions = {{"w", {}}, {"v", {3}}};
  if (seed % 4 == 0) e.reply = proto::control::ReplyRef{id - 1, 100u, "ana", "an earlier line", seed % 8 == 0};
  if (seed % 5 == 0) e.files = {proto::control::FileInfo{}};
  e.pinned = seed % 2 == 0;
  e.mine = seed % 7 == 0;
  e.mentions = {static_cast<std::uint32_t>(seed % 3 == 2 ? 100 : 9)};
  if (seed % 6 == 5) e.edited_ts = 9;
  e.deleted = seed % 9 == 4;
  return e;
}

// A newest page over a window rewrites the window's lines in their own storage; whatever the old line
// held (more or fewer reactions, a reply, files, a pin, no author), the new line is exactly the fresh
// line for its entry, and so are the lines whose buffers went to `spent` rather than being freed.
TEST(TextChatTest, NewestPageOverAWindowGivesTheSameLinesAsFreshOnes) {
  for (const bool with_spent : {false, true}) {
    TextChat chat;
    Page old;
    for (std::uint64_t id = 1; id <= 30; ++id) old.push_back(varied(id, static_cast<int>(id)));
    chat.apply_newest(std::move(old), false, false, 100);
    chat.lines[4] = ChatLine::notice("a notice with a long text that is not kept");

    Page page;
    for (std::uint64_t id = 11; id <= 30; ++id) page.push_back(varied(id, static_cast<int>(id * 5 + 1)));
    std::vector<ChatLine> want;
    for (const auto& e : page) want.push_back(history_line(e, 100u));

    SpentLines spent;
    chat.apply_newest(std::move(page), false, false, 100, with_spent ? &spent : nullptr);
    ASSERT_EQ(chat.lines.size(), want.size()) << with_spent;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(chat.lines[i], want[i]) << with_spent << " line " << i;
    EXPECT_EQ(spent.size(), with_spent ? 30u : 0u);  // the page's 20 entries and the 10 lines it dropped
  }
}

// A jump page rewrites the window's lines in their own storage too: each line is exactly the fresh line
// for its entry, followed (when the page reaches the newest message) by the old lines newer than the
// page, and `spent` gets the page and the old lines that neither were rewritten nor stay.
TEST(TextChatTest, AroundPageOverAWindowGivesTheSameLinesAsFreshOnes) {
  struct Case {
    const char* name;
    std::uint64_t first, last;  // the page; its third message is the target
    bool newer;
    std::vector<std::uint64_t> stay;  // old lines kept after the page
    std::size_t spent;
  };
  const Case cases[] = {
      {"an older stretch replaces all", 5, 24, true, {}, 20 + 11},
      {"reaching the newest keeps the newer lines", 11, 28, false, {29, 30}, 18 + 11},
      {"a page longer than the window", 1, 40, true, {}, 40},
  };
  // Old lines and page entries differ in every buffer's size and in which of them are there.
  const auto varied_page = [](std::uint64_t first, std::uint64_t last, std::uint64_t seed_step) {
    Page page;
    for (std::uint64_t id = first; id <= last; ++id) page.push_back(varied(id, static_cast<int>(id * seed_step + 2)));
    return page;
  };
  for (const auto& c : cases) {
    for (const bool with_spent : {false, true}) {
      TextChat chat;
      chat.apply_newest(varied_page(1, 30, 1), false, false, 100);
      chat.lines[4] = ChatLine::notice("a notice with a long text that is not kept");
      chat.lines.push_back(ChatLine::notice("a notice after the newest line, which goes"));
      Page page = varied_page(c.first, c.last, 3);
      std::vector<ChatLine> want;
      for (const auto& e : page) want.push_back(history_line(e, 100u));
      for (const std::uint64_t id : c.stay) want.push_back(*chat.line(id));

      SpentLines spent;
      chat.around = c.first + 2;
      ASSERT_TRUE(chat.apply_around(std::move(page), false, c.newer, c.first + 2, 100, with_spent ? &spent : nullptr))
          << c.name;
      ASSERT_EQ(chat.lines.size(), want.size()) << c.name << " " << with_spent;
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(chat.lines[i], want[i]) << c.name << " " << with_spent << " line " << i;
      }
      EXPECT_EQ(spent.size(), with_spent ? c.spent : 0u) << c.name;
    }
  }
}

// What the windows give up waits for the ticks, a slice each, and never more than the cap.
TEST(SpentLinesTest, FreesInSlicesAndKeepsAtMostTheCap) {
  SpentLines spent;
  spent.keep(entries(1, 500));
  spent.keep(std::vector<ChatLine>(30));
  spent.keep(Page{});
  EXPECT_EQ(spent.size(), 530u);
  spent.free_slice();
  EXPECT_EQ(spent.size(), 530u - SpentLines::kSlice);
  spent.free_slice(1000);
  EXPECT_EQ(spent.size(), 0u);

  for (int i = 0; i < 5; ++i) spent.keep(entries(1, 500));
  EXPECT_EQ(spent.size(), SpentLines::kMaxHeld);
}

TEST(TextChatTest, HeldLinesMergeWithoutDuplicates) {
  TextChat chat;
  chat.apply_newest(entries(1, 10), true, true, 100);  // an older stretch
  EXPECT_FALSE(chat.push_live(message(30)));
  EXPECT_FALSE(chat.push_live(message(31)));
  EXPECT_FALSE(chat.push_live(ChatLine::notice("n")));
  EXPECT_EQ(ids(chat.held), (std::vector<std::uint64_t>{30, 31, 0}));

  // A newer page for a stale `after` is dropped whole.
  chat.loading_newer = true;
  chat.apply_newer(entries(11, 20), false, 9, 100);
  EXPECT_FALSE(chat.loading_newer);
  EXPECT_EQ(chat.newest_id(), 10u);
  EXPECT_TRUE(chat.newer);

  // The page reaching the newest message brings 30; the held copy is dropped, 31 and the notice follow.
  chat.apply_newer(entries(11, 30), false, 10, 100);
  EXPECT_FALSE(chat.newer);
  EXPECT_TRUE(chat.held.empty());
  std::vector<std::uint64_t> want = range(1, 31);
  want.push_back(0);
  EXPECT_EQ(ids(chat.lines), want);
  EXPECT_TRUE(chat.push_live(message(32)));

  // Held lines are bounded too.
  chat.newer = true;
  for (std::uint64_t id = 100; id < 700; ++id) chat.push_live(message(id));
  EXPECT_EQ(chat.held.size(), 500u);
  EXPECT_EQ(chat.held.front().id, 200u);
}

TEST(TextChatTest, AroundPages) {
  // Not asked for, or without its target: dropped, and the request is cleared.
  TextChat chat = window(50, 60);
  EXPECT_FALSE(chat.apply_around(entries(1, 9), false, true, 5, 100));
  chat.around = 5;
  EXPECT_FALSE(chat.apply_around(entries(1, 4), false, true, 5, 100));
  EXPECT_FALSE(chat.around);
  EXPECT_EQ(chat.oldest_id(), 50u);

  // A page that reaches the newest message keeps the old lines newer than it and merges held lines.
  chat.around = 55;
  chat.newer = true;
  chat.held = {message(61), message(62)};
  ASSERT_TRUE(chat.apply_around(entries(53, 58), true, false, 55, 100));
  std::vector<std::uint64_t> want = range(53, 62);
  EXPECT_EQ(ids(chat.lines), want);
  EXPECT_TRUE(chat.more);
  EXPECT_FALSE(chat.newer);

  // A page in an older stretch replaces the window and empties the held lines.
  chat.around = 5;
  chat.held = {message(70)};
  ASSERT_TRUE(chat.apply_around(entries(1, 9), false, true, 5, 100));
  EXPECT_EQ(ids(chat.lines), range(1, 9));
  EXPECT_TRUE(chat.held.empty());
  EXPECT_TRUE(chat.newer);
}

TEST(ChatLineTest, Reactions) {
  ChatLine l = message(1);
  const std::string thumbs = "\xF0\x9F\x91\x8D";
  const std::string heart = "\xE2\x9D\xA4";
  struct Step {
    std::string emoji;
    std::uint32_t person;
    bool on;
    bool changed;
    std::size_t reactions;
  };
  const Step steps[] = {
      {thumbs, 7, true, true, 1},   {thumbs, 7, true, false, 1},   {heart, 100, true, true, 2},
      {thumbs, 100, true, true, 2}, {heart, 8, false, false, 2},   {heart, 100, false, true, 1},
      {thumbs, 7, false, true, 1},  {thumbs, 100, false, true, 0}, {heart, 9, false, false, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(l.react(s.emoji, s.person, s.on, 100u), s.changed) << s.emoji << s.person << s.on;
    EXPECT_EQ(l.reactions.size(), s.reactions);
    for (const auto& r : l.reactions) EXPECT_FALSE(r.people.empty());
  }

  // Our own change recomputes `mine` on every reaction; somebody else's leaves it.
  l.reactions = {{thumbs, {7}, false}, {heart, {100}, false}};
  l.react(thumbs, 8, true, 100u);
  EXPECT_FALSE(l.reactions[1].mine);
  l.react(thumbs, 100, true, 100u);
  EXPECT_TRUE(l.reactions[0].mine && l.reactions[1].mine);
}

TEST(ChatLineTest, EditKeepsOnlyPreviewsStillInTheText) {
  ChatLine l = message(1);
  l.text = "see https://a and https://b";
  l.previews = {preview("https://a"), preview("https://b")};
  l.edit("only https://b now");
  ASSERT_EQ(l.previews.size(), 1u);
  EXPECT_EQ(l.previews[0].url, "https://b");
  EXPECT_TRUE(l.edited);
  EXPECT_EQ(l.text, "only https://b now");
}

TEST(ChatLineTest, HistoryLine) {
  auto e = entry(5, "hello");
  e.reactions = {{"x", {}}, {"y", {100, 3}}};
  e.reply = proto::control::ReplyRef{4, 100u, "ana", "earlier", false};
  e.pinned = true;
  e.edited_ts = 77;

  const ChatLine text_line = history_line(e, 100u);
  ASSERT_EQ(text_line.reactions.size(), 1u);  // the empty reaction is left out
  EXPECT_TRUE(text_line.reactions[0].mine);
  EXPECT_TRUE(text_line.mentions_me);  // it replies to us
  EXPECT_TRUE(text_line.pinned && text_line.edited && text_line.reply);
  EXPECT_EQ(text_line.from, "ben");

  const ChatLine call_line = history_line(e, std::nullopt);
  EXPECT_TRUE(call_line.reactions.empty());
  EXPECT_FALSE(call_line.reply || call_line.pinned || call_line.mentions_me);

  e.mine = true;  // our own message never mentions us
  EXPECT_FALSE(history_line(e, 100u).mentions_me);

  struct Case {
    std::optional<std::uint32_t> me;
    bool mine;
    std::vector<std::uint32_t> ids;
    bool all;
    bool want;
  };
  const Case cases[] = {{100u, false, {3, 100}, false, true},
                        {100u, true, {100}, true, false},
                        {std::nullopt, false, {}, true, true},
                        {std::nullopt, false, {100}, false, false},
                        {100u, false, {3}, false, false}};
  for (const auto& c : cases) EXPECT_EQ(mentions(c.me, c.mine, c.ids, c.all), c.want);
}

}  // namespace
}  // namespace dovrin::appcore
