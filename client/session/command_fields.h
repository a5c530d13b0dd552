#pragma once
// The fields of every `SessionCmd` variant with their names, in order: `for_each_field(cmd, f)` calls
// `f(name, value)` once per field. The log text and the probes' JSON forms are both built from this one
// list, so a field added to a command appears in each of them.

#include <type_traits>
#include <variant>

#include "client/session/command.h"

namespace dovrin::session {
namespace command_fields {

using C = SessionCmd;

template <typename F>
void fields(F& f, const C::Join& c) {
  f("channel_id", c.channel_id);
}
template <typename F>
void fields(F& f, const C::SetMuted& c) {
  f("muted", c.muted);
}
template <typename F>
void fields(F& f, const C::SetDeafened& c) {
  f("deafened", c.deafened);
}
template <typename F>
void fields(F& f, const C::SetVoiceState& c) {
  f("muted", c.muted);
  f("deafened", c.deafened);
}
template <typename F>
void fields(F& f, const C::PlayCue& c) {
  f("cue", c.cue);
  f("gain", c.gain);
}
template <typename F>
void fields(F& f, const C::SetPtt& c) {
  f("open", c.open);
}
template <typename F>
void fields(F& f, const C::SetNs& c) {
  f("mode", c.mode);
}
template <typename F>
void fields(F& f, const C::SetMicTest& c) {
  f("on", c.on);
  f("hear", c.hear);
}
template <typename F>
void fields(F& f, const C::SetDevices& c) {
  f("choice", c.choice);
}
template <typename F>
void fields(F& f, const C::SetVoiceActivity& c) {
  f("threshold_db", c.threshold_db);
}
template <typename F>
void fields(F& f, const C::SetUserVolume& c) {
  f("user_id", c.user_id);
  f("gain", c.gain);
}
template <typename F>
void fields(F& f, const C::SetUserMuted& c) {
  f("user_id", c.user_id);
  f("muted", c.muted);
}
template <typename F>
void fields(F& f, const C::SendChat& c) {
  f("text", c.text);
}
template <typename F>
void fields(F& f, const C::SendChatWithFiles& c) {
  f("text", c.text);
  f("files", c.files);
}
template <typename F>
void fields(F& f, const C::SendTextChat& c) {
  f("channel_id", c.channel_id);
  f("text", c.text);
  f("files", c.files);
  f("reply_to", c.reply_to);
}
template <typename F>
void fields(F& f, const C::EditChat& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
  f("text", c.text);
}
template <typename F>
void fields(F& f, const C::DeleteChat& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
}
template <typename F>
void fields(F& f, const C::React& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
  f("emoji", c.emoji);
  f("on", c.on);
}
template <typename F>
void fields(F& f, const C::PinMessage& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
  f("pinned", c.pinned);
}
template <typename F>
void fields(F& f, const C::LoadPins& c) {
  f("channel_id", c.channel_id);
}
template <typename F>
void fields(F& f, const C::Search& c) {
  f("query", c.query);
  f("channel_id", c.channel_id);
  f("from", c.from);
  f("has", c.has);
  f("before", c.before);
  f("after", c.after);
  f("page_before", c.page_before);
}
template <typename F>
void fields(F& f, const C::Typing& c) {
  f("channel_id", c.channel_id);
}
template <typename F>
void fields(F& f, const C::OpenChannel& c) {
  f("channel_id", c.channel_id);
}
template <typename F>
void fields(F& f, const C::LoadOlderChat& c) {
  f("channel_id", c.channel_id);
  f("before_id", c.before_id);
}
template <typename F>
void fields(F& f, const C::LoadChatAround& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
}
template <typename F>
void fields(F& f, const C::LoadNewerChat& c) {
  f("channel_id", c.channel_id);
  f("after_id", c.after_id);
}
template <typename F>
void fields(F& f, const C::MarkRead& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
}
template <typename F>
void fields(F& f, const C::MarkUnread& c) {
  f("channel_id", c.channel_id);
  f("message_id", c.message_id);
}
template <typename F>
void fields(F& f, const C::SetNotify& c) {
  f("channel_id", c.channel_id);
  f("level", c.level);
}
template <typename F>
void fields(F& f, const C::SetAvatar& c) {
  f("avatar", c.avatar);
}
template <typename F>
void fields(F& f, const C::StartShare& c) {
  f("fps", c.fps);
}
template <typename F>
void fields(F& f, const C::Watch& c) {
  f("user_id", c.user_id);
}
template <typename F>
void fields(F& f, const C::CameraOn& c) {
  f("quality", c.quality);
}
template <typename F>
void fields(F& f, const C::HideCamera& c) {
  f("user_id", c.user_id);
}
template <typename F>
void fields(F& f, const C::ShowCamera& c) {
  f("user_id", c.user_id);
}
template <typename F>
void fields(F& f, const C::RequestCameraKeyframe& c) {
  f("user_id", c.user_id);
}
// Commands without fields.
template <typename F, typename T>
requires std::is_empty_v<T>
void fields(F&, const T&) {}

}  // namespace command_fields

// Calls `f(name, value)` for each field of `cmd`, in declaration order.
template <typename F>
void for_each_field(const SessionCmd& cmd, F&& f) {
  std::visit([&](const auto& c) { command_fields::fields(f, c); }, cmd.value);
}

}  // namespace dovrin::session
