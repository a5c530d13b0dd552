#pragma once
// A snapshot said as a change against an older one that a page already holds, so that what crosses
// into the page is about as large as what changed:
//
//   {"seq":N,"base":S,"change":{"typing":[3]},"rows":{"chat":[[1,498],{"id":9,...}]}}
//
// is snapshot N: snapshot S with the member "typing" replaced by [3] and the list "chat" made of the
// records 1..498 of S's "chat" followed by one new record. Every member named in neither is S's, and
// the members keep S's order. A list of records travels as rows: each row either a run `[i,n]`, the n
// records of the older list from index i, or a record given whole; a list is given whole in "change"
// instead when that is not longer. The page rebuilds the complete snapshot (BRIDGE.md).

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/doorbell/snapshot.h"

namespace dovrin::desktop::doorbell {

// The change form of `current` (numbered `seq`) against `base` (numbered `base_seq`); nullopt when it
// cannot be said as one (either text not an object, or their members' names differ, in order) or when
// it would not be shorter than the record form `{"seq":N,"value":TEXT}`.
std::optional<std::string> change_reply(std::uint64_t seq, const Snapshot& current, std::uint64_t base_seq,
                                        const Snapshot& base);

}  // namespace dovrin::desktop::doorbell
