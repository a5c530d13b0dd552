#pragma once
// Reading the page's `Action` from a parsed JSON value, by shape only: the kind's name, the member
// keys, each value's JSON type and the range of integers. Words and finite floats are routing's.
//
//   auto args = proto::json::parse(text);            // the dispatch call's argument object
//   auto action = view::read_dispatch(*args);        // Action, or the call's error text
//
// Object form: members are taken in ascending byte order of their keys; "type" is the tag wherever it
// stands; the first failing field ends the reading, then the first required field missing (in table
// order) fails. Kinds without fields ignore every other member. Keys that are not a field's (also one
// that differs only in case) are ignored unread.
// Array form: ["kind", field...] by position; an optional field needs its element (null for none),
// except that `search` may leave off any of its optional fields at the end.

#include <expected>
#include <string>
#include <string_view>

#include "desktop/view/action.h"
#include "proto/json.h"

namespace dovrin::view {

// Reads one action. The value's texts are moved into the action (the value is left unspecified).
// Errors: "invalid type: {found}, expected internally tagged enum Action" for a value that is neither
// object nor array, "missing field `type`", "invalid type: {found}, expected variant identifier",
// "unknown variant `{name}`, expected one of `connect`, ..., `setNativeVideo`", and the field texts
// of proto/members.h ("missing field `{}`", "invalid type", "invalid value", "invalid length").
std::expected<Action, std::string> read_action(proto::json::Value& value);

// Reads the member "action" of a `dispatch` call's argument object. Errors: "command dispatch missing
// required key action" (no such member, or the arguments are no object), "invalid args `action` for
// command `dispatch`: {reading error}".
std::expected<Action, std::string> read_dispatch(proto::json::Value& args);

// The `dispatch` call's error when it carried a raw body instead of JSON arguments.
inline constexpr std::string_view kDispatchBytesError =
    "command dispatch expected a value for key action but the IPC call used a bytes payload";

// The JSON name of kind number `index` (table order), empty past the last.
std::string_view action_name(std::size_t index);

}  // namespace dovrin::view

namespace dovrin::view {

// The action in array form, for probes and tests: ["type", field...] with every field in table order,
// none as null, texts escaped as in the View, floats in the View's form and infinities as "inf" and
// "-inf" (a NaN as "NaN").
std::string action_text(const Action& action);

}  // namespace dovrin::view
