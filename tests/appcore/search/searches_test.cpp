// The message search: limits, the token bucket, matching answers to requests, paging, the lost link and
// edits and deletions of results.

#include "appcore/search/searches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dovrin::appcore {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Results = proto::control::server::SearchResults;

// A fixed instant in place of the clock. The tests hand each call a time counted from here, which
// makes the refill of the token bucket exact and free of sleeps.
const rt::Instant t0 = rt::Instant{} + std::chrono::hours(1);

Search query(std::string text) {
  Search s;
  s.query = std::move(text);
  return s;
}

// Builds a search without text. The arguments follow the field order of Search, so before comes
// ahead of after.
Search filtered(std::optional<std::uint32_t> channel, std::optional<std::uint32_t> from,
                std::optional<proto::control::SearchHas> has, std::optional<std::uint64_t> before = {},
                std::optional<std::uint64_t> after = {}) {
  return Search{"", channel, from, has, before, after};
}

// An answer that carries an error and no hits. The query and page_before must repeat those of the
// request, or the answer matches nothing in flight.
Results refusal(std::string q, std::optional<std::uint64_t> page_before, std::string error) {
  Results r;
  r.query = std::move(q);
  r.page_before = page_before;
  r.error = std::move(error);
  return r;
}

proto::control::Preview preview(std::string url) {
  proto::control::Preview p;
  p.url = std::move(url);
  return p;
}

// The highlight over "hello" is there so that the edit test can see it being cleared.
proto::control::SearchHit hit(std::uint64_t id, std::uint32_t channel = 5, std::string text = "hello") {
  proto::control::SearchHit h;
  h.channel_id = channel;
  h.entry.id = id;
  h.entry.text = std::move(text);
  h.highlights = {{0, 5}};
  return h;
}

// Echoes the query and page_before of the request, the two values by which an answer finds its
// request.
Results answer_for(const search::Request& request, std::vector<proto::control::SearchHit> hits, bool more = false) {
  Results r;
  r.query = request.query;
  r.page_before = request.page_before;
  r.results = std::move(hits);
  r.more = more;
  return r;
}

// Keeps the order of the results, so a comparison checks their order as well as their content.
std::vector<std::uint64_t> ids(const Searches& s) {
  std::vector<std::uint64_t> out;
  for (const auto& r : s.results) out.push_back(r.line.id);
  return out;
}

TEST(SearchesTest, QueryLimits) {
  struct Case {
    Search search;
    std::optional<std::string> error;
    std::string sent_query;
  };
  // The loop leaves a blank after the last word. It is why the expected query for ten words is one
  // character shorter, and it lets "extra" follow directly as the eleventh word.
  std::string ten_words, eleven_words;
  for (int i = 0; i < 10; ++i) ten_words += "w" + std::to_string(i) + " ";
  eleven_words = ten_words + "extra";
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // 200 characters, 400 bytes
  // A sender or a kind of content is enough to search without text, but a channel with a time
  // range is not. The limit of 200 counts characters after the blanks are collapsed, so the 400
  // bytes of accented text pass.
  const std::vector<Case> cases = {
      {query("  two \t\t  words  "), std::nullopt, "two words"},
      {filtered(std::nullopt, 4, std::nullopt), std::nullopt, ""},
      {filtered(std::nullopt, std::nullopt, proto::control::SearchHas::Link), std::nullopt, ""},
      {filtered(3, std::nullopt, std::nullopt, 9, 1), "type something to search for", ""},
      {query(" \n "), "type something to search for", ""},
      {query(std::string(200, 'x')), std::nullopt, std::string(200, 'x')},
      {query(accented), std::nullopt, accented},
      {query(std::string(201, 'x')), "search too long (max 200 characters)", ""},
      {query(accented + "e"), "search too long (max 200 characters)", ""},
      {query(ten_words), std::nullopt, ten_words.substr(0, ten_words.size() - 1)},
      {query(eleven_words), "search for at most 10 words", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search.query);
    Searches s;
    const auto request = s.start(c.search, true, t0);
    EXPECT_EQ(s.error, c.error);
    // A refused search counts as a new one too: it raises seq and becomes the current search, but
    // nothing is pending or in flight for it.
    EXPECT_EQ(s.seq, 1u);
    ASSERT_TRUE(s.current);
    if (c.error) {
      EXPECT_FALSE(request);
      EXPECT_FALSE(s.pending);
      EXPECT_TRUE(s.in_flight.empty());
      continue;
    }
    ASSERT_TRUE(request);
    EXPECT_EQ(request->query, c.sent_query);
    EXPECT_EQ(request->from, c.search.from);
    EXPECT_EQ(request->has, c.search.has);
    EXPECT_FALSE(request->page_before);
    // A default Page stands for the first page, whereas an empty pending means that no page is
    // awaited.
    EXPECT_EQ(s.pending, search::Page{});
  }
}

TEST(SearchesTest, TheSameSearchAgainSendsNothingUnlessItFailed) {
  Searches s;
  const auto first = s.start(query("cats"), true, t0);
  ASSERT_TRUE(first);
  s.answer(answer_for(*first, {hit(9)}), 1);
  // The blanks are trimmed before the comparison, so this is the search already shown. Its results
  // and seq stay as they were.
  EXPECT_FALSE(s.start(query(" cats "), true, t0 + seconds(5)));
  EXPECT_EQ(ids(s), std::vector<std::uint64_t>{9});
  EXPECT_EQ(s.seq, 1u);

  // Another filter is another search.
  auto with_channel = query("cats");
  with_channel.channel_id = 2;
  ASSERT_TRUE(s.start(with_channel, true, t0 + seconds(5)));
  EXPECT_EQ(s.seq, 2u);
  // The old results go as soon as the new search starts, before any answer to it.
  EXPECT_TRUE(s.results.empty());

  // After a failure the same search goes out again.
  s.answer(refusal("cats", std::nullopt, "index unavailable"), 1);
  EXPECT_EQ(s.error, "index unavailable");
  ASSERT_TRUE(s.start(with_channel, true, t0 + seconds(10)));
  EXPECT_EQ(s.seq, 3u);
  EXPECT_FALSE(s.error);
}

TEST(SearchesTest, BucketSendsThreeAtOnceThenOneAboutEveryTwoSeconds) {
  Searches s;
  std::vector<search::Request> sent;
  // All four start at the same instant, so the bucket gains nothing between them: its three tokens
  // go to a, b and c, and d has to wait.
  for (const char* q : {"a", "b", "c", "d"}) {
    if (auto r = s.start(query(q), true, t0 + milliseconds(100))) sent.push_back(*r);
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(s.queued);
  EXPECT_TRUE(s.wants_send());
  // One token takes 1 / 0.45 s = 2.2222... s.
  EXPECT_FALSE(s.send(true, t0 + milliseconds(100) + milliseconds(2222)));
  // At 0.45 tokens a second, 2222 ms give 0.9999 of a token, which is too little, and 2223 ms give
  // 1.00035.
  const auto fourth = s.send(true, t0 + milliseconds(100) + milliseconds(2223));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->query, "d");
  EXPECT_FALSE(s.queued);
  // Replaced searches stay in this list until they are answered, although their hits are no longer
  // wanted.
  EXPECT_EQ(s.in_flight.size(), 4u);

  // The answers of the three replaced searches are dropped but leave the in-flight list.
  for (const auto& r : sent) s.answer(answer_for(r, {hit(1)}), 1);
  EXPECT_TRUE(s.results.empty());
  EXPECT_EQ(s.pending, search::Page{});
  ASSERT_EQ(s.in_flight.size(), 1u);
  s.answer(answer_for(*fourth, {hit(2)}), 1);
  EXPECT_EQ(ids(s), std::vector<std::uint64_t>{2});
  EXPECT_TRUE(s.in_flight.empty());
}

TEST(SearchesTest, RefillCountsNanosecondsAndStopsAtThree) {
  Searches s;
  s.tokens = 0.0;
  s.refilled_at = t0;
  // Cut to whole milliseconds this would be 0.9999 of a token, which the test above shows to be
  // refused. The tiny shortfall here is accepted, so the comparison allows for rounding.
  ASSERT_TRUE(s.start(query("x"), true, t0 + std::chrono::nanoseconds(2'222'222'222)));  // 0.9999999999 tokens
  EXPECT_NEAR(s.tokens, 0.0, 1e-9);
  s.refilled_at = t0;
  s.tokens = 0.0;
  s.pending = search::Page{};
  ASSERT_TRUE(s.send(true, t0 + std::chrono::hours(1)));
  // An hour would bring 1620 tokens; the cap leaves 3, and sending takes one.
  EXPECT_DOUBLE_EQ(s.tokens, 2.0);
}

TEST(SearchesTest, AnAnswerTakesItsOwnRequestAndAllOlderOnesOutOfFlight) {
  Searches s;
  const auto first = s.start(query("dup"), true, t0);
  ASSERT_TRUE(first);
  // Entries hold the page, the query and the seq of the search, oldest first. The answer matches
  // the first "dup", so that entry and "other" before it go, and the second "dup" stays.
  s.in_flight = {{std::nullopt, "other", 1}, {std::nullopt, "dup", 1}, {std::nullopt, "dup", 1}};
  s.answer(answer_for(*first, {hit(4)}), 1);
  ASSERT_EQ(s.in_flight.size(), 1u);
  EXPECT_EQ(s.in_flight.front().query, "dup");
  EXPECT_EQ(ids(s), std::vector<std::uint64_t>{4});

  // Nothing in flight matches another page: the answer is dropped.
  Results stray = answer_for(*first, {hit(99)});
  stray.page_before = 4;
  s.answer(stray, 1);
  EXPECT_EQ(ids(s), std::vector<std::uint64_t>{4});
  EXPECT_EQ(s.in_flight.size(), 1u);
}

TEST(SearchesTest, PagingAppendsOnlyOlderHitsAndStopsAtFiveHundred) {
  Searches s;
  const auto first = s.start(query("log"), true, t0);
  ASSERT_TRUE(first);
  std::vector<proto::control::SearchHit> page;
  // Ids 1000 down to 701 make 300 hits, newest first.
  for (std::uint64_t id = 1000; id > 700; --id) page.push_back(hit(id));
  s.answer(answer_for(*first, page, true), 7);
  ASSERT_EQ(s.results.size(), 300u);
  EXPECT_TRUE(s.more);
  EXPECT_FALSE(s.pending);

  const auto second = s.next_page(true, t0 + seconds(1));
  ASSERT_TRUE(second);
  // The next page is asked for by the oldest id shown so far.
  EXPECT_EQ(second->page_before, 701u);
  EXPECT_EQ(s.pending, search::Page{701});
  EXPECT_FALSE(s.next_page(true, t0 + seconds(2)));  // a page is already pending

  // Ids at or above 701 are not appended; 203 older ones would make 503.
  page.clear();
  page.push_back(hit(701));
  page.push_back(hit(800));
  // Ids 700 down to 498 make 203 hits, of which 200 still fit, so the last one kept is 501.
  for (std::uint64_t id = 700; id > 497; --id) page.push_back(hit(id));
  s.answer(answer_for(*second, page, true), 7);
  EXPECT_EQ(s.results.size(), 500u);
  EXPECT_EQ(s.results[300].line.id, 700u);
  EXPECT_EQ(s.results.back().line.id, 501u);
  // The answer said that there was more, but a full list ends the paging.
  EXPECT_FALSE(s.more);
  EXPECT_FALSE(s.next_page(true, t0 + seconds(9)));
}

TEST(SearchesTest, AnswersForAnotherPageThanThePendingOneAreDropped) {
  Searches s;
  const auto first = s.start(query("q"), true, t0);
  s.answer(answer_for(*first, {hit(50), hit(40)}, true), 1);
  const auto next = s.next_page(true, t0);
  ASSERT_TRUE(next);
  // A second copy of the first page's request answered late matches no pending page.
  s.in_flight.push_front({std::nullopt, "q", s.seq});
  s.answer(answer_for(*first, {hit(60)}), 1);
  EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{50, 40}));
  EXPECT_EQ(s.pending, search::Page{40});
  s.answer(answer_for(*next, {hit(30)}), 1);
  EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{50, 40, 30}));
}

TEST(SearchesTest, TooFastEmptiesTheBucketAndAsksForTheSamePageLater) {
  Searches s;
  const auto first = s.start(query("q"), true, t0);
  s.answer(answer_for(*first, {hit(50)}, true), 1);
  const auto next = s.next_page(true, t0);
  ASSERT_TRUE(next);
  // This one error text is not shown to the user. It is taken as a request to wait: the page stays
  // pending and is queued again.
  s.answer(refusal("q", 50, "searching too fast, slow down"), 1);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(s.tokens, 0.0);
  EXPECT_TRUE(s.queued);
  EXPECT_EQ(s.pending, search::Page{50});
  EXPECT_EQ(ids(s), std::vector<std::uint64_t>{50});
  EXPECT_FALSE(s.send(true, t0 + milliseconds(2000)));
  // From an empty bucket, 2000 ms give 0.9 of a token and 2300 ms give 1.035.
  const auto again = s.send(true, t0 + milliseconds(2300));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->page_before, 50u);

  // Any other error is shown and the results stay.
  s.answer(refusal("q", 50, "search failed"), 1);
  EXPECT_EQ(s.error, "search failed");
  EXPECT_FALSE(s.pending);
  EXPECT_FALSE(s.queued);
  EXPECT_EQ(ids(s), std::vector<std::uint64_t>{50});
}

TEST(SearchesTest, ALostLinkResendsThePendingPageOnConnectingWithAFullBucket) {
  Searches s;
  s.tokens = 0.0;
  // With the last refill at the very instant of the start, no time has passed to gain a token, so
  // the search is queued.
  s.refilled_at = t0;
  const auto first = s.start(query("q"), true, t0);
  EXPECT_FALSE(first);
  EXPECT_TRUE(s.queued);
  s.tokens = 1.0;
  const auto sent = s.send(true, t0);
  ASSERT_TRUE(sent);
  s.connection_lost();
  // No answer can come for requests sent over the lost link, so the list is emptied and the
  // awaited page is queued to go out once more.
  EXPECT_TRUE(s.in_flight.empty());
  EXPECT_TRUE(s.queued);
  EXPECT_FALSE(s.send(false, t0 + seconds(1)));
  const auto resent = s.connected(t0 + seconds(2));
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->query, sent->query);
  EXPECT_EQ(resent->page_before, sent->page_before);
  // Two seconds would have refilled less than one token. Connecting fills the bucket to 3 instead,
  // and the resend takes one.
  EXPECT_DOUBLE_EQ(s.tokens, 2.0);
  EXPECT_EQ(s.refilled_at, t0 + seconds(2));
  // A search started offline waits for the connection.
  Searches offline;
  EXPECT_FALSE(offline.start(query("later"), false, t0));
  EXPECT_TRUE(offline.wants_send());
  EXPECT_TRUE(offline.connected(t0));
  // Closed, nothing is sent.
  Searches closed;
  closed.start(query("gone"), false, t0);
  // Closing gives up the waiting search, so the later connection finds nothing to send.
  closed.close();
  EXPECT_FALSE(closed.connected(t0));
}

TEST(SearchesTest, EditsAndDeletionsFollowIntoTheResults) {
  Searches s;
  const auto first = s.start(query("hello"), true, t0);
  auto with_preview = hit(7, 5, "hello https://a.example and https://b.example");
  with_preview.entry.previews = {preview("https://a.example"), preview("https://b.example")};
  // Two hits share id 7 in different channels, so edits and deletions have to match on the channel
  // as well as the id.
  s.answer(answer_for(*first, {with_preview, hit(7, 6), hit(8, 5)}), 1);
  s.edited(5, 7, "hello https://b.example");
  EXPECT_EQ(s.results[0].line.text, "hello https://b.example");
  EXPECT_TRUE(s.results[0].line.edited);
  // The new text no longer contains the first address, so its preview goes while the other stays.
  ASSERT_EQ(s.results[0].line.previews.size(), 1u);
  EXPECT_EQ(s.results[0].line.previews[0].url, "https://b.example");
  // The highlights marked places in the old text and would point at the wrong words after an edit.
  EXPECT_TRUE(s.results[0].highlights.empty());
  EXPECT_EQ(s.results[1].line.text, "hello");  // same id, other channel
  EXPECT_FALSE(s.results[1].highlights.empty());

  s.deleted(5, 8);
  // No result has id 7 in channel 9, so this removes nothing.
  s.deleted(9, 7);
  EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{7, 7}));
  s.close();
  s.deleted(6, 7);
  EXPECT_EQ(s.results.size(), 2u);  // not followed with no search open
}

}  // namespace
}  // namespace dovrin::appcore
