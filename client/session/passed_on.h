#pragma once
// The session commands the loop passes on to the server as they are, one line each:
//
//   template <>
//   struct PassedOn<SessionCmd::EditChat> : PassOn<proto::control::client::ChatEdit, "chat edit"> {};
//
// names the client message the command becomes and what the warning of a failed send calls it.
// `passed_on_message(cmd)` builds the message from the command's members in order. They must be the
// message's own, with the same names and types in both member tables: a member added to one side
// and not to the other fails to compile instead of going out unset.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "client/session/command.h"
#include "client/session/command_fields.h"
#include "proto/client_msg.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::session {

// What a passed-on command becomes: the message `M`, and `what` for a failed send's warning.
template <typename M, proto::members::Literal what_text>
struct PassOn {
  using Message = M;
  static constexpr std::string_view what = what_text.view();
};

// Specialised for each command that is passed on; the others have no `Message`.
template <typename C>
struct PassedOn {};

// Whether the loop passes command `C` on as it is.
template <typename C>
concept PassedOnCommand = requires {
  typename PassedOn<C>::Message;
};

template <>
struct PassedOn<SessionCmd::SetVoiceState> : PassOn<proto::control::client::SetVoiceState, "voice state"> {};
template <>
struct PassedOn<SessionCmd::EditChat> : PassOn<proto::control::client::ChatEdit, "chat edit"> {};
template <>
struct PassedOn<SessionCmd::DeleteChat> : PassOn<proto::control::client::ChatDelete, "chat delete"> {};
template <>
struct PassedOn<SessionCmd::React> : PassOn<proto::control::client::React, "reaction"> {};
template <>
struct PassedOn<SessionCmd::PinMessage> : PassOn<proto::control::client::PinMessage, "pin"> {};
template <>
struct PassedOn<SessionCmd::LoadPins> : PassOn<proto::control::client::LoadPins, "load pins"> {};
template <>
struct PassedOn<SessionCmd::Search> : PassOn<proto::control::client::Search, "search"> {};
template <>
struct PassedOn<SessionCmd::Typing> : PassOn<proto::control::client::Typing, "typing"> {};
template <>
struct PassedOn<SessionCmd::OpenChannel> : PassOn<proto::control::client::OpenChannel, "open channel"> {};
template <>
struct PassedOn<SessionCmd::LoadChatAround> : PassOn<proto::control::client::ChatHistoryAround, "chat history"> {};
template <>
struct PassedOn<SessionCmd::LoadNewerChat> : PassOn<proto::control::client::ChatHistoryNewer, "chat history"> {};
template <>
struct PassedOn<SessionCmd::MarkRead> : PassOn<proto::control::client::MarkRead, "mark read"> {};
template <>
struct PassedOn<SessionCmd::MarkUnread> : PassOn<proto::control::client::MarkUnread, "mark unread"> {};
template <>
struct PassedOn<SessionCmd::SetNotify> : PassOn<proto::control::client::SetNotify, "notification level"> {};
template <>
struct PassedOn<SessionCmd::SetAvatar> : PassOn<proto::control::client::SetAvatar, "avatar"> {};
template <>
struct PassedOn<SessionCmd::StartShare> : PassOn<proto::control::client::StartShare, "start share"> {};
template <>
struct PassedOn<SessionCmd::CameraOn> : PassOn<proto::control::client::CameraOn, "camera on"> {};

namespace detail {

template <typename P>
struct MemberType;
template <typename T, typename M>
struct MemberType<M T::*> {
  using type = M;
};

// Whether the tables of `From` and `To` declare the same members: names and types, in order.
template <typename From, typename To>
consteval bool same_members() {
  using proto::members::Table;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Table<From>::fields)>>;
  if constexpr (n != std::tuple_size_v<std::remove_cvref_t<decltype(Table<To>::fields)>>) {
    return false;
  } else {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return ((std::get<I>(Table<From>::fields).name == std::get<I>(Table<To>::fields).name &&
               std::is_same_v<typename MemberType<decltype(std::get<I>(Table<From>::fields).member)>::type,
                              typename MemberType<decltype(std::get<I>(Table<To>::fields).member)>::type>)&&...);
    }
    (std::make_index_sequence<n>{});
  }
}

}  // namespace detail

// The client message a passed-on command becomes: its members copied in order.
template <PassedOnCommand C>
typename PassedOn<C>::Message passed_on_message(const C& cmd) {
  using M = typename PassedOn<C>::Message;
  static_assert(detail::same_members<C, M>(), "a passed-on command's members must be its message's");
  return std::apply([&](const auto&... field) { return M{cmd.*(field.member)...}; }, proto::members::Table<C>::fields);
}

}  // namespace dovrin::session
