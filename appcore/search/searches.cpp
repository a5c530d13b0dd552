/*
 * Takes one search at a time through checking, sending, paging and answers. `pending` is the page
 * still wanted and stays set until an answer settles it; `queued` marks it as waiting for a
 * connection or a token, and `send` must run again to try it. `in_flight` remembers what was sent,
 * and `seq` separates the current search from earlier ones.
 */
#include "appcore/search/searches.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "appcore/chat/chat_line.h"
#include "proto/text_rules.h"
#include "proto/utf8.h"

namespace dovrin::appcore {
namespace {

// A token is taken from this much on, so that three refills of a third never fall short by rounding.
constexpr double whole_token = 0.999999999;

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  // Each step moves on by at least one byte, so the loop ends even if a sequence length comes back
  // as 0.
  for (std::size_t pos = 0; pos < text.size(); ++n)
    pos += std::max<std::size_t>(1, proto::utf8::sequence_length(text, pos));
  return n;
}

std::optional<std::string> check(const Search& search) {
  if (search.query.empty() && !search.from && !search.has) return "type something to search for";
  if (scalar_count(search.query) > search::max_query_chars) {
    return fmt::format("search too long (max {} characters)", search::max_query_chars);
  }
  // Counts spaces plus one: "a b c" is 3 words, and an empty query with only filters counts as 1.
  const auto words = static_cast<std::size_t>(std::ranges::count(search.query, ' ')) + 1;
  if (words > search::max_words) return fmt::format("search for at most {} words", search::max_words);
  return std::nullopt;
}

bool same_page(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) { return a == b; }

}  // namespace

std::optional<search::Request> Searches::start(Search search, bool connected, rt::Instant now) {
  search.query = proto::control::clean_search(search.query);
  // Repeating the same search does nothing while it stands without an error; after an error it
  // starts afresh.
  if (current && *current == search && !error) return std::nullopt;
  seq += 1;
  error = check(search);
  current = std::move(search);
  results.clear();
  // A refused search gets no pending page, so the `send` below returns nothing.
  pending = error ? std::nullopt : std::optional<search::Page>(search::Page{});
  more = false;
  queued = false;
  return send(connected, now);
}

std::optional<search::Request> Searches::send(bool connected, rt::Instant now) {
  if (!current || !pending) return std::nullopt;
  if (!connected) {
    queued = true;
    return std::nullopt;
  }
  if (refilled_at) {
    const double seconds = std::chrono::duration<double>(now - *refilled_at).count();
    // Time below zero counts as none, and a long pause cannot fill the bucket past its size.
    tokens = std::min(tokens + search::refill_per_second * std::max(seconds, 0.0), search::bucket_size);
  }
  refilled_at = now;
  if (tokens < whole_token) {
    queued = true;
    return std::nullopt;
  }
  tokens -= 1.0;
  queued = false;
  in_flight.push_back({pending->before, current->query, seq});
  return search::Request{
      .query = current->query,
      .channel_id = current->channel_id,
      .from = current->from,
      .has = current->has,
      .before = current->before,
      .after = current->after,
      .page_before = pending->before,
  };
}

std::optional<search::Request> Searches::next_page(bool connected, rt::Instant now) {
  if (!current || results.empty() || !more || pending) return std::nullopt;
  // The id of the last result shown is the bound for the next page; `answer` skips hits at or
  // above it.
  pending = search::Page{results.back().line.id};
  error.reset();
  return send(connected, now);
}

void Searches::answer(const proto::control::server::SearchResults& answer, std::uint32_t me) {
  const auto sent = std::ranges::find_if(in_flight, [&](const search::Sent& s) {
    return s.query == answer.query && same_page(s.page_before, answer.page_before);
  });
  if (sent == in_flight.end()) return;
  const std::uint64_t sent_seq = sent->seq;
  // Entries sent before the matched one are dropped along with it.
  in_flight.erase(in_flight.begin(), sent + 1);
  // The match looks only at query text and page, so two searches that differ in their filters can
  // look alike; `seq` tells them apart.
  if (!current || sent_seq != seq || !pending || pending->before != answer.page_before) return;

  if (!answer.error) {
    pending.reset();
    queued = false;
    error.reset();
    more = answer.more;
    const bool first = !answer.page_before;
    if (first) results.clear();
    for (const auto& hit : answer.results) {
      if (!first && hit.entry.id >= *answer.page_before) continue;
      results.push_back({history_line(hit.entry, me), hit.channel_id, hit.person, hit.highlights});
    }
    if (results.size() >= search::max_results) {
      results.resize(search::max_results);
      // At the cap `next_page` must not ask for more, even if the server has more.
      more = false;
    }
  } else if (answer.error->starts_with("searching too fast")) {
    // The page stays pending and is not shown as an error; with no tokens left, the next try has
    // to wait for a refill.
    tokens = 0.0;
    queued = true;
  } else {
    pending.reset();
    queued = false;
    error = *answer.error;
  }
}

void Searches::edited(std::uint32_t channel_id, std::uint64_t message_id, const std::string& text) {
  if (!current) return;
  for (auto& result : results) {
    if (result.channel_id != channel_id || result.line.id != message_id) continue;
    result.line.edit(text);
    // The highlights belong to the old text and would mark the wrong places in the new one.
    result.highlights.clear();
  }
}

void Searches::deleted(std::uint32_t channel_id, std::uint64_t message_id) {
  if (!current) return;
  std::erase_if(results, [&](const SearchResult& r) { return r.channel_id == channel_id && r.line.id == message_id; });
}

std::optional<search::Request> Searches::connected(rt::Instant now) {
  // A new connection starts with a full bucket, and clearing the refill time keeps the time before
  // it from counting. A page still pending is then sent again.
  tokens = search::bucket_size;
  refilled_at.reset();
  in_flight.clear();
  return send(true, now);
}

void Searches::connection_lost() {
  in_flight.clear();
  if (current && pending) queued = true;
}

}  // namespace dovrin::appcore
