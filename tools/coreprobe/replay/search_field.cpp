/*
 * Prints the message search as one JSON object, reducing each result to its channel and line ids
 * and writing absent parts as null so that the keys stay the same.
 */
#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/state_writers.h"

namespace dovrin::coreprobe {
namespace {

// An empty value means the first page, not a missing request; the caller writes null for that. So
// pending can be null, "first" or an id such as 120, and in_flight entries are never null here.
void write_page(json::Writer& w, const std::optional<std::uint64_t>& before) {
  if (before) {
    w.unsigned_number(*before);
  } else {
    w.string("first");
  }
}

}  // namespace

void write_search(json::Writer& w, const appcore::AppState& state, const StateContext&) {
  const appcore::Searches& s = state.searches;
  w.begin_object();
  w.key("query");
  if (s.current) {
    w.string(s.current->query);
  } else {
    w.null();
  }
  w.key("seq");
  w.unsigned_number(s.seq);
  w.key("pending");
  if (s.pending) {
    write_page(w, s.pending->before);
  } else {
    w.null();
  }
  w.key("results");
  w.begin_array();
  for (const auto& result : s.results) {
    w.begin_array();
    w.unsigned_number(result.channel_id);
    w.unsigned_number(result.line.id);
    w.end_array();
  }
  w.end_array();
  w.key("more");
  w.boolean(s.more);
  w.key("error");
  write_arg(w, s.error);
  w.key("tokens");
  w.float_number(s.tokens);
  w.key("in_flight");
  w.begin_array();
  for (const auto& sent : s.in_flight) {
    w.begin_array();
    w.unsigned_number(sent.seq);
    w.string(sent.query);
    write_page(w, sent.page_before);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

}  // namespace dovrin::coreprobe
