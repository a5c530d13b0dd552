#pragma once
// A busy server's application state for the benchmarks that draw or write a View: 200 users in 50
// channels, 200 people, and a shown chat of 500 lines with previews, reactions, replies and files, 20
// pins and 50 search results.

#include <cstdint>

#include "appcore/state/app_state.h"

namespace dovrin::bench {

// Connected to "The Workshop" as user 1, in voice channel 1, twelve users speaking.
appcore::AppState busy_state();

// Line `i` of the busy chat.
appcore::ChatLine chat_line(std::uint64_t i);

// Text channel 2 shown with its 500 lines and 20 pins, and a search with 50 results.
void add_chat(appcore::AppState& s);

}  // namespace dovrin::bench
