#pragma once
// `Searches`: the client side of the server's message search. It holds the one search the user looks at
// and its results page by page, limits how fast requests leave (a token bucket), matches each answer to
// the request it belongs to, re-sends after a reconnection and follows edits and deletions into the
// results. Only the reducer changes it, on the core thread; it does no input or output: the operations
// that may send return the request for the reducer to hand to the session.
//
//   if (auto request = state.searches.start(search, state.connected(), now)) send(*request);
//   state.searches.answer(results, me_person.value_or(0));

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "appcore/chat/chat_line.h"
#include "client/session/command.h"
#include "proto/members.h"
#include "proto/server_msg.h"
#include "runtime/clock.h"

namespace dovrin::appcore {

// One search as the user asked for it; `query` is always in `clean_search` form.
struct Search {
  std::string query;
  std::optional<std::uint32_t> channel_id;
  std::optional<std::uint32_t> from;
  std::optional<proto::control::SearchHas> has;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;

  bool operator==(const Search&) const = default;
};

// One hit as the results list shows it.
struct SearchResult {
  ChatLine line;
  std::uint32_t channel_id = 0;
  std::optional<std::uint32_t> person;
  std::vector<proto::members::Pair> highlights;

  bool operator==(const SearchResult&) const = default;
};

namespace search {

inline constexpr std::size_t max_query_chars = 200;
inline constexpr std::size_t max_words = 10;
inline constexpr std::size_t max_results = 500;
inline constexpr double bucket_size = 3.0;
inline constexpr double refill_per_second = 0.45;

// The request, sent as the session's search command.
using Request = session::SessionCmd::Search;

// A page of the current search: the first (no `before`) or the one below message id `before`.
struct Page {
  std::optional<std::uint64_t> before;

  bool operator==(const Page&) const = default;
};

// A request sent and not yet answered.
struct Sent {
  std::optional<std::uint64_t> page_before;
  std::string query;
  std::uint64_t seq = 0;

  bool operator==(const Sent&) const = default;
};

}  // namespace search

struct Searches {
  std::optional<Search> current;
  std::optional<search::Page> pending;  // asked for and unanswered, or waiting to be asked for
  std::vector<SearchResult> results;    // in the server's order, at most 500
  std::optional<std::string> error;     // why the current search shows no (further) results
  std::uint64_t seq = 0;                // raised by every new search
  bool more = false;                    // the server has results beyond the last one
  bool queued = false;                  // the pending page still has to be sent
  std::deque<search::Sent> in_flight;   // oldest first
  double tokens = search::bucket_size;
  std::optional<rt::Instant> refilled_at;

  // Starts `search` (its query is cleaned here). The same search again while it shows no error sends
  // nothing and keeps the results; a query that fails the limits sets `error` and sends nothing.
  std::optional<search::Request> start(Search search, bool connected, rt::Instant now);
  // Asks for the page below the last result, when the server has more and nothing is pending.
  std::optional<search::Request> next_page(bool connected, rt::Instant now);
  // Sends the pending page when connected and the bucket holds a token; otherwise leaves it queued.
  std::optional<search::Request> send(bool connected, rt::Instant now);
  // Applies an answer of the server; `me` is our person id, 0 when unknown. Answers that match no
  // request in flight, an older search or another page than the pending one change no result.
  void answer(const proto::control::server::SearchResults& answer, std::uint32_t me);
  // Follows an edit into the results of the current search.
  void edited(std::uint32_t channel_id, std::uint64_t message_id, const std::string& text);
  // Removes a deleted message from the results of the current search.
  void deleted(std::uint32_t channel_id, std::uint64_t message_id);
  // A fresh connection: a full bucket, nothing in flight, and a waiting page sent at once.
  std::optional<search::Request> connected(rt::Instant now);
  // The link is gone: requests in flight will never be answered; a pending page is asked for again later.
  void connection_lost();
  // Closes the search; answers arriving later are dropped.
  void close() { current.reset(); }
  // Forgets the current search and the requests in flight (another server).
  void forget() {
    current.reset();
    in_flight.clear();
  }

  // Whether `send` has work on the next tick.
  bool wants_send() const { return current && queued; }
};

}  // namespace dovrin::appcore
