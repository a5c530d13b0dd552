#include "client/session/command.h"

#include <fmt/format.h>

#include "client/session/command_fields.h"
#include "proto/debug_text.h"
#include "proto/members.h"

namespace dovrin::session {
namespace {

constexpr std::array<std::string_view, SessionCmd::kCount> kNames = {"Join",
                                                                     "Leave",
                                                                     "SetMuted",
                                                                     "SetDeafened",
                                                                     "SetVoiceState",
                                                                     "PlayCue",
                                                                     "SetPtt",
                                                                     "SetNs",
                                                                     "SetMicTest",
                                                                     "SetDevices",
                                                                     "SetVoiceActivity",
                                                                     "SetUserVolume",
                                                                     "SetUserMuted",
                                                                     "SendChat",
                                                                     "SendChatWithFiles",
                                                                     "SendTextChat",
                                                                     "EditChat",
                                                                     "DeleteChat",
                                                                     "React",
                                                                     "PinMessage",
                                                                     "LoadPins",
                                                                     "Search",
                                                                     "Typing",
                                                                     "OpenChannel",
                                                                     "LoadOlderChat",
                                                                     "LoadChatAround",
                                                                     "LoadNewerChat",
                                                                     "MarkRead",
                                                                     "MarkUnread",
                                                                     "SetNotify",
                                                                     "SetAvatar",
                                                                     "StartShare",
                                                                     "StopShare",
                                                                     "Watch",
                                                                     "RequestKeyframe",
                                                                     "Unwatch",
                                                                     "CameraOn",
                                                                     "CameraOff",
                                                                     "HideCamera",
                                                                     "ShowCamera",
                                                                     "RequestCameraKeyframe",
                                                                     "Shutdown"};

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
    for_each_field(*this, f);
  }
  return out;
}

}  // namespace dovrin::session
