#pragma once
// Writers of the replay's larger state fields, each kept beside the part of the state it shows; the rows
// that name them are in state_fields.cpp.

#include "appcore/state/app_state.h"
#include "proto/json.h"
#include "tools/coreprobe/replay/replay.h"

namespace dovrin::coreprobe {

// The message search: {"query", "seq", "pending", "results", "more", "error", "tokens", "in_flight"}.
// pending: null, "first" or the id the page goes below; results: [channel, id] each; in_flight:
// [seq, query, page] each, oldest first, page as in pending.
void write_search(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);

}  // namespace dovrin::coreprobe
