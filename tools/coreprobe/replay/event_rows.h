#pragma once
// The replay's event rows: for each `Event` and `SessionEvent` variant, the fields its JSON form lists
// after the variant's name, in order (["SetUserVolume", 4, 0.5, true]): the fields of its member table
// (appcore/event_tables.h, client/session/event_fields.h); a variant without a table has none. A
// session event that is a server message is one field, the message's object (["Chat", {"id": 9, ...}]).
// The same rows drive the replay's reader and the random events of the state's fuzz target; a new
// event field is a line in its event's table (and, for a type of its own, a `ValueForm` in forms.h).

#include <tuple>
#include <type_traits>

#include "appcore/event.h"
#include "appcore/event_tables.h"
#include "client/session/event_fields.h"
#include "proto/members.h"

namespace dovrin::coreprobe {

// Stands for the whole variant in a row: the variant is read from one JSON value (its record form).
struct Whole {};

// The row of an event: its table's member pointers in the table's order, or the whole event.
template <typename T>
inline constexpr auto kEventFields = [] {
  if constexpr (proto::members::MessageEvent<T>) {
    return std::tuple{Whole{}};
  } else if constexpr (proto::members::HasTable<T>) {
    return std::apply([](const auto&... f) { return std::tuple{f.member...}; }, proto::members::Table<T>::fields);
  } else {
    return std::tuple{};
  }
}();

// The rows by alternative, for rows.h's readers and writers of variants: the row of `T` given a `T*`.
inline constexpr auto kRowOf = [](auto* type) -> const auto& {
  return kEventFields<std::remove_pointer_t<decltype(type)>>;
};

}  // namespace dovrin::coreprobe
