// The reducer's message search: the search events, the tick, a new connection, the lost link, and the
// server's answers, edits and deletions.

#include <gtest/gtest.h>

#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

using std::chrono::milliseconds;
using testing::Reducer;
using testing::Texts;
namespace server = proto::control::server;

// Only the query is filled in; the five optional fields stay empty, so the text alone shapes the
// request.
Event search_for(std::string query) {
  return Event::Search{std::move(query), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

Event from_server(proto::control::ServerMsg msg) {
  return Event::Session{SessionEvent{SessionEvent::Control{std::move(msg)}}};
}

// Picks out the search commands by the start of their text, in sending order, so a test can count
// them whatever else the call emits.
std::vector<std::string> searches_of(const Texts& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    if (t.starts_with("Session(Search")) out.push_back(t);
  }
  return out;
}

// Every hit lies in channel 20, so an edit or deletion has to name that channel and one of these
// ids to match.
server::SearchResults found(std::string query, std::vector<std::uint64_t> ids) {
  server::SearchResults r;
  r.query = std::move(query);
  for (auto id : ids) {
    proto::control::SearchHit h;
    h.channel_id = 20;
    h.entry.id = id;
    h.entry.text = "old text";
    r.results.push_back(h);
  }
  return r;
}

TEST(SearchEventsTest, SearchRoundTripThroughTheReducer) {
  Reducer r;
  r.connect();
  const Texts sent = r.apply(search_for("  old   text "));
  ASSERT_EQ(searches_of(sent).size(), 1u);
  // The query goes out trimmed and with inner runs of spaces cut to one, the form the answer below
  // repeats. Reading sent[0] also requires the search to be the first command of the call.
  EXPECT_NE(sent[0].find("\"old text\""), std::string::npos) << sent[0];
  r.apply(from_server(found("old text", {3, 2})));
  ASSERT_EQ(r.state.searches.results.size(), 2u);

  server::ChatEdited edit;
  edit.channel_id = 20;
  edit.message_id = 3;
  edit.text = "new text";
  r.apply(from_server(edit));
  EXPECT_EQ(r.state.searches.results[0].line.text, "new text");
  EXPECT_TRUE(r.state.searches.results[0].line.edited);
  server::ChatDeleted gone;
  gone.channel_id = 20;
  gone.message_id = 2;
  r.apply(from_server(gone));
  EXPECT_EQ(r.state.searches.results.size(), 1u);

  r.apply(Event::CloseSearch{});
  EXPECT_FALSE(r.state.searches.current);
  r.apply(from_server(found("old text", {9})));
  EXPECT_EQ(r.state.searches.results.size(), 1u);
}

TEST(SearchEventsTest, QueuedPagesLeaveOnTicksAndAfterReconnecting) {
  Reducer r;
  r.connect();
  // Three searches leave at once and use up the allowance, so the fourth has to wait.
  for (const char* q : {"a", "b", "c"}) EXPECT_EQ(searches_of(r.apply(search_for(q))).size(), 1u);
  EXPECT_TRUE(searches_of(r.apply(search_for("d"))).empty());
  r.advance(milliseconds(2000));
  // The next send becomes possible after 2.0 s but by 2.3 s, so this tick stays silent and the
  // later one releases "d".
  EXPECT_TRUE(searches_of(r.apply(Event::Tick{})).empty());
  r.advance(milliseconds(300));
  EXPECT_EQ(searches_of(r.apply(Event::Tick{})).size(), 1u);

  // The link goes while "e" waits; it leaves as soon as the link is back.
  r.apply(search_for("e"));
  ASSERT_TRUE(r.state.searches.queued);
  r.apply(Event::Session{SessionEvent{SessionEvent::Ended{"lost"}}});
  EXPECT_TRUE(r.state.searches.in_flight.empty());
  r.advance(milliseconds(1000));
  const Texts retry = r.apply(Event::Tick{});
  EXPECT_TRUE(searches_of(retry).empty());
  ASSERT_TRUE(r.state.conn.is<Conn::Connecting>());
  const Texts connected = r.apply(Event::Connected{Reducer::welcome()});
  const auto resent = searches_of(connected);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_NE(resent[0].find("\"e\""), std::string::npos) << resent[0];
  // Three tokens less the one spent on "e" leave 2.0. The single second that passed is too short
  // to earn even one token, so the new connection itself refills the allowance.
  EXPECT_DOUBLE_EQ(r.state.searches.tokens, 2.0);
}

TEST(SearchEventsTest, SearchMoreAsksBelowTheLastResult) {
  Reducer r;
  r.connect();
  r.apply(search_for("x"));
  // The bound for the next page comes from the last hit, 20, not from the first, 30.
  auto page = found("x", {30, 20});
  page.more = true;
  r.apply(from_server(page));
  const auto more = searches_of(r.apply(Event::SearchMore{}));
  ASSERT_EQ(more.size(), 1u);
  EXPECT_NE(more[0].find("Some(20)"), std::string::npos) << more[0];
}

}  // namespace
}  // namespace dovrin::appcore
