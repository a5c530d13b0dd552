#pragma once
// The replay's event rows: for each `Event` variant, the fields its JSON form lists after the variant's
// name, in order (["SetUserVolume", 4, 0.5, true]): the fields of its member table
// (appcore/event_tables.h); a variant without a table has none. For each session event, a row here.
// The same rows drive the replay's reader and the random events of the state's fuzz target; a new
// event field is a line in its event's table (and, for a type of its own, a `ValueForm` in forms.h).

#include <tuple>

#include "appcore/event.h"
#include "appcore/event_tables.h"
#include "proto/members.h"

namespace dovrin::coreprobe {

// Stands for the whole variant in a row: the variant is read from one JSON value (its record form).
struct Whole {};

// The member pointers of an event's table, in its order.
template <typename T>
inline constexpr auto kEventFields = [] {
  if constexpr (proto::members::HasTable<T>) {
    return std::apply([](const auto&... f) { return std::tuple{f.member...}; }, proto::members::Table<T>::fields);
  } else {
    return std::tuple{};
  }
}();

// [session event name, fields...]; "Control" takes one server message object instead and has no row.
template <typename T>
inline constexpr auto kSessionEventFields = std::tuple{};

using S = appcore::SessionEvent;
template <>
inline constexpr auto kSessionEventFields<S::Speaking> = std::tuple{&S::Speaking::user_id, &S::Speaking::speaking};
template <>
inline constexpr auto kSessionEventFields<S::Stats> =
    std::tuple{&S::Stats::input_rate,  &S::Stats::output_rate,  &S::Stats::ns,          &S::Stats::rx_dropped,
               &S::Stats::lost_events, &S::Stats::mic_level_db, &S::Stats::audio_state, &S::Stats::echo_status};
template <>
inline constexpr auto kSessionEventFields<S::AudioState> = std::tuple{&S::AudioState::state};
template <>
inline constexpr auto kSessionEventFields<S::JoinRefused> =
    std::tuple{&S::JoinRefused::channel, &S::JoinRefused::message};
template <>
inline constexpr auto kSessionEventFields<S::Chat> = std::tuple{Whole{}};
template <>
inline constexpr auto kSessionEventFields<S::History> = std::tuple{Whole{}};
template <>
inline constexpr auto kSessionEventFields<S::LinkPreview> = std::tuple{Whole{}};
template <>
inline constexpr auto kSessionEventFields<S::ChatRejected> = std::tuple{Whole{}};
// The frame's content is not replayed: the event arrives without data.
template <>
inline constexpr auto kSessionEventFields<S::VideoFrame> = std::tuple{&S::VideoFrame::user_id, &S::VideoFrame::stream};
template <>
inline constexpr auto kSessionEventFields<S::Ended> = std::tuple{&S::Ended::reason};

}  // namespace dovrin::coreprobe
