#include "client/session/command.h"

#include <fmt/format.h>

#include "proto/debug_text.h"
#include "proto/members.h"

namespace dovrin::session {
namespace {

constexpr std::array<std::string_view, SessionCmd::kCount> kNames = {
    "Join",          "Leave",          "SetMuted",       "SetDeafened",      "SetVoiceState",
    "PlayCue",       "SetPtt",         "SetNs",          "SetMicTest",       "SetDevices",
    "SetVoiceActivity", "SetUserVolume", "SetUserMuted", "SendChat",         "SendChatWithFiles",
    "SendTextChat",  "EditChat",       "DeleteChat",     "React",            "PinMessage",
    "LoadPins",      "Search",         "Typing",         "OpenChannel",      "LoadOlderChat",
    "LoadChatAround", "LoadNewerChat", "MarkRead",       "MarkUnread",       "SetNotify",
    "SetAvatar",     "StartShare",     "StopShare",      "Watch",            "RequestKeyframe",
    "Unwatch",       "CameraOn",       "CameraOff",      "HideCamera",       "ShowCamera",
    "RequestCameraKeyframe", "Shutdown"};

// Writes "Name { a: 1, b: \"x\" }" one field at a time.
class Fields {
 public:
  explicit Fields(std::string& out) : out_(out) {}
  ~Fields() {
    if (any_) out_ += " }";
  }

  template <typename V>
  Fields& operator()(std::string_view name, const V& value) {
    out_ += any_ ? ", " : " { ";
    any_ = true;
    out_ += name;
    out_ += ": ";
    value_text(value);
    return *this;
  }

 private:
  template <typename V>
  void value_text(const V& v) {
    if constexpr (std::is_same_v<V, bool>) {
      out_ += v ? "true" : "false";
    } else if constexpr (std::is_same_v<V, float>) {
      out_ += fmt::format("{}", v);
    } else if constexpr (std::is_integral_v<V>) {
      out_ += fmt::format("{}", v);
    } else if constexpr (std::is_same_v<V, std::string>) {
      proto::append_debug_text(out_, v);
    } else if constexpr (std::is_same_v<V, audio::Cue>) {
      out_ += audio::cue_name(v);
    } else if constexpr (std::is_same_v<V, audio::NsMode>) {
      out_ += v.debug();
    } else if constexpr (std::is_same_v<V, audio::DeviceChoice>) {
      out_ += audio::debug_string(v);
    } else if constexpr (std::is_enum_v<V>) {
      out_ += proto::control::debug_name(v);
    } else if constexpr (proto::members::IsOptional<V>::value) {
      if (!v) {
        out_ += "None";
      } else {
        out_ += "Some(";
        value_text(*v);
        out_ += ")";
      }
    } else {
      static_assert(proto::members::IsVector<V>::value);
      out_ += "[";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out_ += ", ";
        value_text(v[i]);
      }
      out_ += "]";
    }
  }

  std::string& out_;
  bool any_ = false;
};

using C = SessionCmd;

void fields(Fields& f, const C::Join& c) { f("channel_id", c.channel_id); }
void fields(Fields& f, const C::SetMuted& c) { f("muted", c.muted); }
void fields(Fields& f, const C::SetDeafened& c) { f("deafened", c.deafened); }
void fields(Fields& f, const C::SetVoiceState& c) { f("muted", c.muted)("deafened", c.deafened); }
void fields(Fields& f, const C::PlayCue& c) { f("cue", c.cue)("gain", c.gain); }
void fields(Fields& f, const C::SetPtt& c) { f("open", c.open); }
void fields(Fields& f, const C::SetNs& c) { f("mode", c.mode); }
void fields(Fields& f, const C::SetMicTest& c) { f("on", c.on)("hear", c.hear); }
void fields(Fields& f, const C::SetDevices& c) { f("choice", c.choice); }
void fields(Fields& f, const C::SetVoiceActivity& c) { f("threshold_db", c.threshold_db); }
void fields(Fields& f, const C::SetUserVolume& c) { f("user_id", c.user_id)("gain", c.gain); }
void fields(Fields& f, const C::SetUserMuted& c) { f("user_id", c.user_id)("muted", c.muted); }
void fields(Fields& f, const C::SendChat& c) { f("text", c.text); }
void fields(Fields& f, const C::SendChatWithFiles& c) { f("text", c.text)("files", c.files); }
void fields(Fields& f, const C::SendTextChat& c) {
  f("channel_id", c.channel_id)("text", c.text)("files", c.files)("reply_to", c.reply_to);
}
void fields(Fields& f, const C::EditChat& c) { f("channel_id", c.channel_id)("message_id", c.message_id)("text", c.text); }
void fields(Fields& f, const C::DeleteChat& c) { f("channel_id", c.channel_id)("message_id", c.message_id); }
void fields(Fields& f, const C::React& c) {
  f("channel_id", c.channel_id)("message_id", c.message_id)("emoji", c.emoji)("on", c.on);
}
void fields(Fields& f, const C::PinMessage& c) {
  f("channel_id", c.channel_id)("message_id", c.message_id)("pinned", c.pinned);
}
void fields(Fields& f, const C::LoadPins& c) { f("channel_id", c.channel_id); }
void fields(Fields& f, const C::Search& c) {
  f("query", c.query)("channel_id", c.channel_id)("from", c.from)("has", c.has)("before", c.before)("after", c.after)(
      "page_before", c.page_before);
}
void fields(Fields& f, const C::Typing& c) { f("channel_id", c.channel_id); }
void fields(Fields& f, const C::OpenChannel& c) { f("channel_id", c.channel_id); }
void fields(Fields& f, const C::LoadOlderChat& c) { f("channel_id", c.channel_id)("before_id", c.before_id); }
void fields(Fields& f, const C::LoadChatAround& c) { f("channel_id", c.channel_id)("message_id", c.message_id); }
void fields(Fields& f, const C::LoadNewerChat& c) { f("channel_id", c.channel_id)("after_id", c.after_id); }
void fields(Fields& f, const C::MarkRead& c) { f("channel_id", c.channel_id)("message_id", c.message_id); }
void fields(Fields& f, const C::MarkUnread& c) { f("channel_id", c.channel_id)("message_id", c.message_id); }
void fields(Fields& f, const C::SetNotify& c) { f("channel_id", c.channel_id)("level", c.level); }
void fields(Fields& f, const C::SetAvatar& c) { f("avatar", c.avatar); }
void fields(Fields& f, const C::StartShare& c) { f("fps", c.fps); }
void fields(Fields& f, const C::Watch& c) { f("user_id", c.user_id); }
void fields(Fields& f, const C::CameraOn& c) { f("quality", c.quality); }
void fields(Fields& f, const C::HideCamera& c) { f("user_id", c.user_id); }
void fields(Fields& f, const C::ShowCamera& c) { f("user_id", c.user_id); }
void fields(Fields& f, const C::RequestCameraKeyframe& c) { f("user_id", c.user_id); }
// Commands without fields.
template <typename T>
  requires std::is_empty_v<T>
void fields(Fields&, const T&) {}

}  // namespace

std::string_view SessionCmd::name_of(std::size_t index) { return index < kCount ? kNames[index] : std::string_view{}; }

std::optional<std::size_t> SessionCmd::index_of(std::string_view name) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string SessionCmd::text() const {
  std::string out(name());
  {
    Fields f(out);
    std::visit([&](const auto& c) { fields(f, c); }, value);
  }
  return out;
}

}  // namespace dovrin::session
