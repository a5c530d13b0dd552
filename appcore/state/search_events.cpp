// The reducer's side of the message search: the user's search events and the server's answers (edits
// and deletions reach the current results from the chat's handlers).

#include <utility>

#include "appcore/state/app_state.h"

namespace dovrin::appcore {

void AppState::push_search(Commands& out, std::optional<search::Request> request) {
  if (request) out.emplace_back(Command::Session{std::move(*request)});
}

void AppState::on(Event::Search& e, rt::Instant now, Commands& out) {
  Search search{std::move(e.query), e.channel_id, e.from, e.has, e.before, e.after};
  push_search(out, searches.start(std::move(search), connected(), now));
}

void AppState::on(Event::SearchMore&, rt::Instant now, Commands& out) {
  push_search(out, searches.next_page(connected(), now));
}

void AppState::on(Event::CloseSearch&, rt::Instant, Commands&) { searches.close(); }

void AppState::on(proto::control::server::SearchResults& answer, rt::Instant, Commands&) {
  searches.answer(answer, me_person.value_or(0));
}

}  // namespace dovrin::appcore
