#pragma once
// The member tables of the `SessionEvent` variants, named after their members, in declaration order.
// The voice probe's event lines and the core probe's replay of session events are both written from
// them, so a field added to an event appears in each. `Control` has none: it is one server message in
// the message's own form. A video frame's content and the video report are no fields: the replay
// sends such events without them, and the voice probe writes its own summary of each.
//
// The chat variants are the server's messages themselves: their tables are the messages' tables
// (proto/server_msg.h) taken as the event's, and `Table<E>::Message` names the message, so that a
// positional form ([name, fields...]) holds such an event as one value, the message's object.

#include <tuple>

#include "client/session/event.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "proto/server_msg.h"

namespace dovrin::proto::members {

using session::SessionEvent;
template <typename E>
using SessionEventNames = KindNamesOf<"SessionEvent", E>;

// `f` as a field of `E`, a type derived from the record `f` belongs to.
template <typename E, typename R, typename M>
constexpr Field<E, M> field_of(const Field<R, M>& f) {
  return {f.name, f.member, f.presence, f.non_finite};
}

// The table of the session event `E` that is the server message `M` and nothing more: the message's
// names and fields, read and written on the event itself.
template <typename E, typename M>
struct MessageEventTable : Table<M> {
  using Message = M;
  static constexpr auto fields =
      std::apply([](const auto&... f) { return std::tuple{field_of<E>(f)...}; }, Table<M>::fields);
};

// A session event whose table is a server message's.
template <typename E>
concept MessageEvent = HasTable<E> && requires {
  typename Table<E>::Message;
};

template <>
struct Table<SessionEvent::Speaking> : SessionEventNames<SessionEvent::Speaking> {
  using E = SessionEvent::Speaking;
  static constexpr auto fields = std::tuple{always("user_id", &E::user_id), always("speaking", &E::speaking)};
};

template <>
struct Table<SessionEvent::Stats> : SessionEventNames<SessionEvent::Stats> {
  using E = SessionEvent::Stats;
  static constexpr auto fields = std::tuple{always("input_rate", &E::input_rate),
                                            always("output_rate", &E::output_rate),
                                            always("ns", &E::ns),
                                            always("rx_dropped", &E::rx_dropped),
                                            always("lost_events", &E::lost_events),
                                            always("mic_level_db", &E::mic_level_db),
                                            always("audio_state", &E::audio_state),
                                            always("echo_status", &E::echo_status)};
};

template <>
struct Table<SessionEvent::AudioState> : SessionEventNames<SessionEvent::AudioState> {
  using E = SessionEvent::AudioState;
  static constexpr auto fields = std::tuple{always("state", &E::state)};
};

template <>
struct Table<SessionEvent::JoinRefused> : SessionEventNames<SessionEvent::JoinRefused> {
  using E = SessionEvent::JoinRefused;
  static constexpr auto fields = std::tuple{always("channel", &E::channel), always("message", &E::message)};
};

template <>
struct Table<SessionEvent::Chat> : MessageEventTable<SessionEvent::Chat, control::server::Chat> {};

template <>
struct Table<SessionEvent::History> : MessageEventTable<SessionEvent::History, control::server::ChatHistory> {};

template <>
struct Table<SessionEvent::LinkPreview> : MessageEventTable<SessionEvent::LinkPreview, control::server::LinkPreview> {};

template <>
struct Table<SessionEvent::ChatRejected>
    : MessageEventTable<SessionEvent::ChatRejected, control::server::ChatRejected> {};

template <>
struct Table<SessionEvent::VideoFrame> : SessionEventNames<SessionEvent::VideoFrame> {
  using E = SessionEvent::VideoFrame;
  static constexpr auto fields = std::tuple{always("user_id", &E::user_id), always("stream", &E::stream)};
};

template <>
struct Table<SessionEvent::ScreenKeyframe> : SessionEventNames<SessionEvent::ScreenKeyframe> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<SessionEvent::CameraKeyframe> : SessionEventNames<SessionEvent::CameraKeyframe> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<SessionEvent::VideoReport> : SessionEventNames<SessionEvent::VideoReport> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<SessionEvent::Ended> : SessionEventNames<SessionEvent::Ended> {
  using E = SessionEvent::Ended;
  static constexpr auto fields = std::tuple{always("reason", &E::reason)};
};

}  // namespace dovrin::proto::members
