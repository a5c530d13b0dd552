#pragma once
// The chat page of the View: chat lines as the page draws them, the shown window with its paging flags,
// drafts, jumps and pins, and the current message search. Reads only and cannot fail.
//
//   ChatView line = view::chat_view(state, chat_line);
//   view::chat_page(state, now, v);   // fills `chat` .. `pins` of `v`

#include <optional>

#include "appcore/search/searches.h"
#include "appcore/state/app_state.h"
#include "appcore/chat/chat_line.h"
#include "desktop/view/view.h"
#include "runtime/clock.h"

namespace dovrin::view {

// One chat line as the page draws it. The sender's name, avatar and person are the line's own; only a
// quoted reply's author is looked up again among the people (the stored name and avatar 0 when gone).
ChatView chat_view(const appcore::AppState& state, const appcore::ChatLine& line);

// The current message search; null while no search is open.
std::optional<SearchView> search_view(const appcore::AppState& state);

// Writes the chat page members of `v` (`chat` through `pins`) from `state` at `now`. Drafts, the newer
// flags and pins exist only for an open text channel; older history shows only below 500 lines.
void chat_page(const appcore::AppState& state, rt::Instant now, View& v);

}  // namespace dovrin::view
