/*
 * Ties each command that carries fields to a compile-time tuple of field names and member
 * pointers, and walks that tuple for whichever command a SessionCmd holds. The visit picks the
 * active alternative, its table supplies the entries, and each entry's pointer is applied to the
 * command to reach the value. The tables sit in the proto members namespace because they
 * specialize a template declared there. They come before the walk so that each specialization is
 * known before it is first used.
 */
#pragma once
// The member tables of the `SessionCmd` variants that carry fields, in declaration order, and
// `for_each_field(cmd, f)`, which calls `f(name, value)` once per field. The log text and the probes'
// JSON forms are both built from these tables, so a field added to a command appears in each of them.
// A command without fields has no table.

#include <tuple>
#include <type_traits>
#include <variant>

#include "client/session/command.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::proto::members {

using session::SessionCmd;
// Fixes the first argument to "SessionCmd", so that a table names only its own command when it
// picks its base.
template <typename C>
using SessionCmdNames = KindNamesOf<"SessionCmd", C>;

// The pattern for the tables below: each entry pairs the text passed to the callback with a
// pointer to the member. For Join holding channel 7 the callback gets "channel_id" and 7. The text
// is typed by hand and not checked against the member's name, so renaming a member leaves the old
// text in the output until it is changed here too.
template <>
struct Table<SessionCmd::Join> : SessionCmdNames<SessionCmd::Join> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::Join::channel_id)};
};

template <>
struct Table<SessionCmd::SetMuted> : SessionCmdNames<SessionCmd::SetMuted> {
  static constexpr auto fields = std::tuple{always("muted", &SessionCmd::SetMuted::muted)};
};

template <>
struct Table<SessionCmd::SetDeafened> : SessionCmdNames<SessionCmd::SetDeafened> {
  static constexpr auto fields = std::tuple{always("deafened", &SessionCmd::SetDeafened::deafened)};
};

template <>
struct Table<SessionCmd::SetVoiceState> : SessionCmdNames<SessionCmd::SetVoiceState> {
  // Entry order is call order, so muted is reported before deafened, as in the struct.
  static constexpr auto fields = std::tuple{always("muted", &SessionCmd::SetVoiceState::muted),
                                            always("deafened", &SessionCmd::SetVoiceState::deafened)};
};

template <>
struct Table<SessionCmd::PlayCue> : SessionCmdNames<SessionCmd::PlayCue> {
  // The cue reaches the callback as an audio::Cue and the gain as a float, so the callback needs
  // to accept enum types as well as plain numbers.
  static constexpr auto fields =
      std::tuple{always("cue", &SessionCmd::PlayCue::cue), always("gain", &SessionCmd::PlayCue::gain)};
};

template <>
struct Table<SessionCmd::SetPtt> : SessionCmdNames<SessionCmd::SetPtt> {
  static constexpr auto fields = std::tuple{always("open", &SessionCmd::SetPtt::open)};
};

template <>
struct Table<SessionCmd::SetNs> : SessionCmdNames<SessionCmd::SetNs> {
  static constexpr auto fields = std::tuple{always("mode", &SessionCmd::SetNs::mode)};
};

template <>
struct Table<SessionCmd::SetMicTest> : SessionCmdNames<SessionCmd::SetMicTest> {
  static constexpr auto fields =
      std::tuple{always("on", &SessionCmd::SetMicTest::on), always("hear", &SessionCmd::SetMicTest::hear)};
};

template <>
struct Table<SessionCmd::SetDevices> : SessionCmdNames<SessionCmd::SetDevices> {
  // The whole DeviceChoice is passed as one value in a single call; taking it apart is left to the
  // callback.
  static constexpr auto fields = std::tuple{always("choice", &SessionCmd::SetDevices::choice)};
};

template <>
struct Table<SessionCmd::SetVoiceActivity> : SessionCmdNames<SessionCmd::SetVoiceActivity> {
  // The optional itself is passed, so the callback runs even when no threshold is set and has to
  // handle the empty case.
  static constexpr auto fields = std::tuple{always("threshold_db", &SessionCmd::SetVoiceActivity::threshold_db)};
};

template <>
struct Table<SessionCmd::SetUserVolume> : SessionCmdNames<SessionCmd::SetUserVolume> {
  // With user 4 and gain 0.5 the callback runs twice, first with "user_id" and 4, then with "gain"
  // and 0.5.
  static constexpr auto fields = std::tuple{always("user_id", &SessionCmd::SetUserVolume::user_id),
                                            always("gain", &SessionCmd::SetUserVolume::gain)};
};

template <>
struct Table<SessionCmd::SetUserMuted> : SessionCmdNames<SessionCmd::SetUserMuted> {
  static constexpr auto fields = std::tuple{always("user_id", &SessionCmd::SetUserMuted::user_id),
                                            always("muted", &SessionCmd::SetUserMuted::muted)};
};

template <>
struct Table<SessionCmd::SendChat> : SessionCmdNames<SessionCmd::SendChat> {
  static constexpr auto fields = std::tuple{always("text", &SessionCmd::SendChat::text)};
};

template <>
struct Table<SessionCmd::SendChatWithFiles> : SessionCmdNames<SessionCmd::SendChatWithFiles> {
  // The file list is one value: one call with the whole vector, also when it is empty.
  static constexpr auto fields = std::tuple{always("text", &SessionCmd::SendChatWithFiles::text),
                                            always("files", &SessionCmd::SendChatWithFiles::files)};
};

template <>
struct Table<SessionCmd::SendTextChat> : SessionCmdNames<SessionCmd::SendTextChat> {
  // Always four calls, even for a message with no files that replies to nothing; the callback then
  // sees an empty vector and an empty optional.
  static constexpr auto fields = std::tuple{
      always("channel_id", &SessionCmd::SendTextChat::channel_id), always("text", &SessionCmd::SendTextChat::text),
      always("files", &SessionCmd::SendTextChat::files), always("reply_to", &SessionCmd::SendTextChat::reply_to)};
};

template <>
struct Table<SessionCmd::EditChat> : SessionCmdNames<SessionCmd::EditChat> {
  static constexpr auto fields =
      std::tuple{always("channel_id", &SessionCmd::EditChat::channel_id),
                 always("message_id", &SessionCmd::EditChat::message_id), always("text", &SessionCmd::EditChat::text)};
};

template <>
struct Table<SessionCmd::DeleteChat> : SessionCmdNames<SessionCmd::DeleteChat> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::DeleteChat::channel_id),
                                            always("message_id", &SessionCmd::DeleteChat::message_id)};
};

template <>
struct Table<SessionCmd::React> : SessionCmdNames<SessionCmd::React> {
  // The emoji is passed as stored, a std::string, so any quoting or escaping is up to the
  // callback.
  static constexpr auto fields = std::tuple{
      always("channel_id", &SessionCmd::React::channel_id), always("message_id", &SessionCmd::React::message_id),
      always("emoji", &SessionCmd::React::emoji), always("on", &SessionCmd::React::on)};
};

template <>
struct Table<SessionCmd::PinMessage> : SessionCmdNames<SessionCmd::PinMessage> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::PinMessage::channel_id),
                                            always("message_id", &SessionCmd::PinMessage::message_id),
                                            always("pinned", &SessionCmd::PinMessage::pinned)};
};

template <>
struct Table<SessionCmd::LoadPins> : SessionCmdNames<SessionCmd::LoadPins> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::LoadPins::channel_id)};
};

template <>
struct Table<SessionCmd::Search> : SessionCmdNames<SessionCmd::Search> {
  // Seven calls whatever the search holds: with only the query set, the other six arrive as empty
  // optionals. A member added to the struct but not listed here still compiles and is silently
  // left out of the walk, because the check in for_each_field only asks whether a table exists.
  static constexpr auto fields = std::tuple{always("query", &SessionCmd::Search::query),
                                            always("channel_id", &SessionCmd::Search::channel_id),
                                            always("from", &SessionCmd::Search::from),
                                            always("has", &SessionCmd::Search::has),
                                            always("before", &SessionCmd::Search::before),
                                            always("after", &SessionCmd::Search::after),
                                            always("page_before", &SessionCmd::Search::page_before)};
};

template <>
struct Table<SessionCmd::Typing> : SessionCmdNames<SessionCmd::Typing> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::Typing::channel_id)};
};

template <>
struct Table<SessionCmd::OpenChannel> : SessionCmdNames<SessionCmd::OpenChannel> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::OpenChannel::channel_id)};
};

template <>
struct Table<SessionCmd::LoadOlderChat> : SessionCmdNames<SessionCmd::LoadOlderChat> {
  // The three history commands differ in their second key: before_id here, message_id for
  // LoadChatAround and after_id for LoadNewerChat.
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::LoadOlderChat::channel_id),
                                            always("before_id", &SessionCmd::LoadOlderChat::before_id)};
};

template <>
struct Table<SessionCmd::LoadChatAround> : SessionCmdNames<SessionCmd::LoadChatAround> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::LoadChatAround::channel_id),
                                            always("message_id", &SessionCmd::LoadChatAround::message_id)};
};

template <>
struct Table<SessionCmd::LoadNewerChat> : SessionCmdNames<SessionCmd::LoadNewerChat> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::LoadNewerChat::channel_id),
                                            always("after_id", &SessionCmd::LoadNewerChat::after_id)};
};

template <>
struct Table<SessionCmd::MarkRead> : SessionCmdNames<SessionCmd::MarkRead> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::MarkRead::channel_id),
                                            always("message_id", &SessionCmd::MarkRead::message_id)};
};

// Same fields as MarkRead, but a separate type, and tables are looked up by exact type, so each of
// the two needs its own.
template <>
struct Table<SessionCmd::MarkUnread> : SessionCmdNames<SessionCmd::MarkUnread> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::MarkUnread::channel_id),
                                            always("message_id", &SessionCmd::MarkUnread::message_id)};
};

template <>
struct Table<SessionCmd::SetNotify> : SessionCmdNames<SessionCmd::SetNotify> {
  static constexpr auto fields = std::tuple{always("channel_id", &SessionCmd::SetNotify::channel_id),
                                            always("level", &SessionCmd::SetNotify::level)};
};

template <>
struct Table<SessionCmd::SetAvatar> : SessionCmdNames<SessionCmd::SetAvatar> {
  // The value arrives as a std::uint8_t, on common platforms an unsigned char, so a callback that
  // writes it to a stream has to widen it first to get a number instead of a character. The same
  // holds for fps in StartShare.
  static constexpr auto fields = std::tuple{always("avatar", &SessionCmd::SetAvatar::avatar)};
};

template <>
struct Table<SessionCmd::StartShare> : SessionCmdNames<SessionCmd::StartShare> {
  static constexpr auto fields = std::tuple{always("fps", &SessionCmd::StartShare::fps)};
};

template <>
struct Table<SessionCmd::Watch> : SessionCmdNames<SessionCmd::Watch> {
  static constexpr auto fields = std::tuple{always("user_id", &SessionCmd::Watch::user_id)};
};

template <>
struct Table<SessionCmd::CameraOn> : SessionCmdNames<SessionCmd::CameraOn> {
  // Passed as the Quality enum, not as a number or a text.
  static constexpr auto fields = std::tuple{always("quality", &SessionCmd::CameraOn::quality)};
};

template <>
struct Table<SessionCmd::HideCamera> : SessionCmdNames<SessionCmd::HideCamera> {
  static constexpr auto fields = std::tuple{always("user_id", &SessionCmd::HideCamera::user_id)};
};

template <>
struct Table<SessionCmd::ShowCamera> : SessionCmdNames<SessionCmd::ShowCamera> {
  static constexpr auto fields = std::tuple{always("user_id", &SessionCmd::ShowCamera::user_id)};
};

template <>
struct Table<SessionCmd::RequestCameraKeyframe> : SessionCmdNames<SessionCmd::RequestCameraKeyframe> {
  static constexpr auto fields = std::tuple{always("user_id", &SessionCmd::RequestCameraKeyframe::user_id)};
};

}  // namespace dovrin::proto::members

namespace dovrin::session {

// Calls `f(name, value)` for each field of `cmd`, in declaration order.
template <typename F>
void for_each_field(const SessionCmd& cmd, F&& f) {
  // The lambda is compiled for all 42 alternatives, so the callback must accept every field type
  // in the tables, whichever command is passed at run time. A variant without a value makes
  // std::visit throw std::bad_variant_access.
  std::visit(
      [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        // Decided at compile time for each command type, so the branch that names the table's
        // fields is never instantiated for a command that has none.
        if constexpr (proto::members::HasTable<C>) {
          // The comma fold runs left to right, which is what keeps the calls in table order. The
          // callback is used as an lvalue each time, so one object sees all the fields and can
          // keep state between them, such as whether a separator is due. Values are passed by
          // const reference into the command, without a copy.
          std::apply([&](const auto&... field) { (f(field.name, c.*(field.member)), ...); },
                     proto::members::Table<C>::fields);
        } else {
          // Stops the build when a command gains its first field but no table; without it the
          // field would just be missing from the output. Leave and Shutdown are empty structs and
          // pass, with no call made.
          static_assert(std::is_empty_v<C>, "a command with fields has a member table");
        }
      },
      cmd.value);
}

}  // namespace dovrin::session
