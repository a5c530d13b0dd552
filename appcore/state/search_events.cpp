// The reducer's side of the message search: the user's search events, and the server's answers, edits
// and deletions as they reach the current results.

#include <type_traits>
#include <utility>
#include <variant>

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

void AppState::on_search_control(proto::control::ServerMsg& msg) {
  namespace server = proto::control::server;
  if (const auto* answer = std::get_if<server::SearchResults>(&msg)) {
    searches.answer(*answer, me_person.value_or(0));
  } else if (const auto* edit = std::get_if<server::ChatEdited>(&msg)) {
    searches.edited(edit->channel_id, edit->message_id, edit->text);
  } else if (const auto* gone = std::get_if<server::ChatDeleted>(&msg)) {
    searches.deleted(gone->channel_id, gone->message_id);
  }
}

}  // namespace dovrin::appcore
