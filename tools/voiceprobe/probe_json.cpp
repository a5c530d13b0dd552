#include "tools/voiceprobe/probe_json.h"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "client/video/reassemble/reassembler.h"
#include "client/video/worker/video_report.h"
#include "proto/control.h"
#include "proto/members.h"
#include "runtime/try.h"
#include "tools/voiceprobe/synthetic_video.h"

namespace dovrin::voiceprobe {
namespace {

namespace members = proto::members;
using session::SessionCmd;
using session::SessionEvent;

// Writes every member of a table type as a member of the open object (none as null).
template <typename T>
void write_members(proto::json::Writer& w, const T& value) {
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.name), members::write_value(w, value.*(f.member), members::Form::Object)), ...);
      },
      members::Table<T>::fields);
}

template <typename T>
void optional_number(proto::json::Writer& w, const std::optional<T>& v) {
  if (v) {
    w.unsigned_number(*v);
  } else {
    w.null();
  }
}

// The members of a command line.
class Args {
 public:
  explicit Args(proto::json::Value& object) : object_(object) {}

  // A member read with the protocol's value rules; a missing member fails unless it is optional.
  template <typename M>
  std::expected<void, std::string> get(std::string_view name, M& out) {
    auto* v = object_.find(name);
    if (!v) {
      if constexpr (members::IsOptional<M>::value) {
        out.reset();
        return {};
      } else {
        return std::unexpected("missing field `" + std::string(name) + "`");
      }
    }
    if constexpr (std::is_same_v<M, float>) {
      if (!v->is_number()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected a number");
      out = static_cast<float>(v->as_double());
      return {};
    } else if constexpr (std::is_same_v<M, std::optional<float>>) {
      if (v->is_null()) {
        out.reset();
        return {};
      }
      if (!v->is_number()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected a number");
      out = static_cast<float>(v->as_double());
      return {};
    } else if constexpr (std::is_same_v<M, audio::Cue>) {
      if (v->is_string()) {
        for (std::size_t i = 0; i < audio::kCueCount; ++i) {
          if (audio::cue_name(static_cast<audio::Cue>(i)) == v->as_string()) {
            out = static_cast<audio::Cue>(i);
            return {};
          }
        }
      }
      return std::unexpected("unknown cue for `" + std::string(name) + "`");
    } else if constexpr (std::is_same_v<M, audio::NsMode>) {
      if (!v->is_string()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected a string");
      auto mode = TRY(audio::NsMode::parse(v->as_string()));
      out = mode;
      return {};
    } else if constexpr (std::is_same_v<M, audio::DeviceChoice>) {
      if (!v->is_object()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected an object");
      Args inner(*v);
      if (auto r = inner.get("input", out.input); !r) return r;
      if (auto r = inner.get("output", out.output); !r) return r;
      if (inner.object_.find("aec")) return inner.get("aec", out.aec);
      return {};
    } else {
      if (auto r = members::read_value(*v, out); !r) return std::unexpected(r.error().message);
      return {};
    }
  }

 private:
  proto::json::Value& object_;
};

// Reads the fields of one command kind.
std::expected<SessionCmd, std::string> read_command(std::size_t index, Args& a) {
  using C = SessionCmd;
  std::expected<void, std::string> r;
  auto all = [&](auto&&... results) {
    for (auto* res : {&results...}) {
      if (!*res) {
        r = *res;
        return false;
      }
    }
    return true;
  };
  switch (index) {
    case 0: {
      C::Join c;
      if (!all(a.get("channel_id", c.channel_id))) break;
      return c;
    }
    case 1: return C::Leave{};
    case 2: {
      C::SetMuted c;
      if (!all(a.get("muted", c.muted))) break;
      return c;
    }
    case 3: {
      C::SetDeafened c;
      if (!all(a.get("deafened", c.deafened))) break;
      return c;
    }
    case 4: {
      C::SetVoiceState c;
      if (!all(a.get("muted", c.muted), a.get("deafened", c.deafened))) break;
      return c;
    }
    case 5: {
      C::PlayCue c;
      if (!all(a.get("cue", c.cue), a.get("gain", c.gain))) break;
      return c;
    }
    case 6: {
      C::SetPtt c;
      if (!all(a.get("open", c.open))) break;
      return c;
    }
    case 7: {
      C::SetNs c;
      if (!all(a.get("mode", c.mode))) break;
      return c;
    }
    case 8: {
      C::SetMicTest c;
      if (!all(a.get("on", c.on), a.get("hear", c.hear))) break;
      return c;
    }
    case 9: {
      C::SetDevices c;
      if (!all(a.get("choice", c.choice))) break;
      return c;
    }
    case 10: {
      C::SetVoiceActivity c;
      if (!all(a.get("threshold_db", c.threshold_db))) break;
      return c;
    }
    case 11: {
      C::SetUserVolume c;
      if (!all(a.get("user_id", c.user_id), a.get("gain", c.gain))) break;
      return c;
    }
    case 12: {
      C::SetUserMuted c;
      if (!all(a.get("user_id", c.user_id), a.get("muted", c.muted))) break;
      return c;
    }
    case 13: {
      C::SendChat c;
      if (!all(a.get("text", c.text))) break;
      return c;
    }
    case 14: {
      C::SendChatWithFiles c;
      if (!all(a.get("text", c.text), a.get("files", c.files))) break;
      return c;
    }
    case 15: {
      C::SendTextChat c;
      if (!all(a.get("channel_id", c.channel_id), a.get("text", c.text), a.get("files", c.files),
               a.get("reply_to", c.reply_to)))
        break;
      return c;
    }
    case 16: {
      C::EditChat c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id), a.get("text", c.text))) break;
      return c;
    }
    case 17: {
      C::DeleteChat c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id))) break;
      return c;
    }
    case 18: {
      C::React c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id), a.get("emoji", c.emoji),
               a.get("on", c.on)))
        break;
      return c;
    }
    case 19: {
      C::PinMessage c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id), a.get("pinned", c.pinned))) break;
      return c;
    }
    case 20: {
      C::LoadPins c;
      if (!all(a.get("channel_id", c.channel_id))) break;
      return c;
    }
    case 21: {
      C::Search c;
      if (!all(a.get("query", c.query), a.get("channel_id", c.channel_id), a.get("from", c.from), a.get("has", c.has),
               a.get("before", c.before), a.get("after", c.after), a.get("page_before", c.page_before)))
        break;
      return c;
    }
    case 22: {
      C::Typing c;
      if (!all(a.get("channel_id", c.channel_id))) break;
      return c;
    }
    case 23: {
      C::OpenChannel c;
      if (!all(a.get("channel_id", c.channel_id))) break;
      return c;
    }
    case 24: {
      C::LoadOlderChat c;
      if (!all(a.get("channel_id", c.channel_id), a.get("before_id", c.before_id))) break;
      return c;
    }
    case 25: {
      C::LoadChatAround c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id))) break;
      return c;
    }
    case 26: {
      C::LoadNewerChat c;
      if (!all(a.get("channel_id", c.channel_id), a.get("after_id", c.after_id))) break;
      return c;
    }
    case 27: {
      C::MarkRead c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id))) break;
      return c;
    }
    case 28: {
      C::MarkUnread c;
      if (!all(a.get("channel_id", c.channel_id), a.get("message_id", c.message_id))) break;
      return c;
    }
    case 29: {
      C::SetNotify c;
      if (!all(a.get("channel_id", c.channel_id), a.get("level", c.level))) break;
      return c;
    }
    case 30: {
      C::SetAvatar c;
      if (!all(a.get("avatar", c.avatar))) break;
      return c;
    }
    case 31: {
      C::StartShare c;
      if (!all(a.get("fps", c.fps))) break;
      return c;
    }
    case 32: return C::StopShare{};
    case 33: {
      C::Watch c;
      if (!all(a.get("user_id", c.user_id))) break;
      return c;
    }
    case 34: return C::RequestKeyframe{};
    case 35: return C::Unwatch{};
    case 36: {
      C::CameraOn c;
      if (!all(a.get("quality", c.quality))) break;
      return c;
    }
    case 37: return C::CameraOff{};
    case 38: {
      C::HideCamera c;
      if (!all(a.get("user_id", c.user_id))) break;
      return c;
    }
    case 39: {
      C::ShowCamera c;
      if (!all(a.get("user_id", c.user_id))) break;
      return c;
    }
    case 40: {
      C::RequestCameraKeyframe c;
      if (!all(a.get("user_id", c.user_id))) break;
      return c;
    }
    default: return C::Shutdown{};
  }
  return std::unexpected(r.error());
}

}  // namespace

void begin_line(proto::json::Writer& w, std::uint64_t t_ms, std::string_view event) {
  w.begin_object();
  w.key("t_ms");
  w.unsigned_number(t_ms);
  w.key("event");
  w.string(event);
}

std::string event_line(std::uint64_t t_ms, const SessionEvent& event,
                       const std::function<void(proto::json::Writer&)>& more) {
  std::string out;
  proto::json::Writer w(out);
  begin_line(w, t_ms, event.name());
  std::visit(
      [&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SessionEvent::Control>) {
          w.key("kind");
          w.string(proto::control::kind_name(e.msg));
          w.key("text");
          w.string(proto::control::render(e.msg));
        } else if constexpr (std::is_same_v<E, SessionEvent::Speaking>) {
          w.key("user_id");
          w.unsigned_number(e.user_id);
          w.key("speaking");
          w.boolean(e.speaking);
        } else if constexpr (std::is_same_v<E, SessionEvent::Stats>) {
          w.key("input_rate");
          optional_number(w, e.input_rate);
          w.key("output_rate");
          optional_number(w, e.output_rate);
          w.key("ns");
          if (e.ns) {
            w.string(e.ns->text());
          } else {
            w.null();
          }
          w.key("rx_dropped");
          w.unsigned_number(e.rx_dropped);
          w.key("lost_events");
          w.unsigned_number(e.lost_events);
          w.key("mic_level_db");
          w.float_number(std::stod(fmt::format("{}", e.mic_level_db)));
          w.key("audio_state");
          w.unsigned_number(e.audio_state);
          w.key("echo_status");
          w.unsigned_number(e.echo_status);
        } else if constexpr (std::is_same_v<E, SessionEvent::AudioState>) {
          w.key("state");
          w.unsigned_number(e.state);
        } else if constexpr (std::is_same_v<E, SessionEvent::JoinRefused>) {
          w.key("channel");
          optional_number(w, e.channel);
          w.key("message");
          w.string(e.message);
        } else if constexpr (std::is_same_v<E, SessionEvent::Chat>) {
          write_members<proto::control::server::Chat>(w, e);
        } else if constexpr (std::is_same_v<E, SessionEvent::History>) {
          write_members<proto::control::server::ChatHistory>(w, e);
        } else if constexpr (std::is_same_v<E, SessionEvent::LinkPreview>) {
          write_members<proto::control::server::LinkPreview>(w, e);
        } else if constexpr (std::is_same_v<E, SessionEvent::ChatRejected>) {
          write_members<proto::control::server::ChatRejected>(w, e);
        } else if constexpr (std::is_same_v<E, SessionEvent::VideoFrame>) {
          w.key("user_id");
          w.unsigned_number(e.user_id);
          w.key("stream");
          w.string(proto::control::wire_name(e.stream));
          if (e.data) {
            w.key("frame");
            w.unsigned_number(e.data->frame);
            w.key("ts");
            w.unsigned_number(e.data->ts);
            w.key("key");
            w.boolean(e.data->key);
            w.key("bytes");
            w.unsigned_number(e.data->data.size());
            w.key("fnv");
            w.string(fnv_hex(e.data->data));
          }
        } else if constexpr (std::is_same_v<E, SessionEvent::VideoReport>) {
          // The counters that say where frames went: sent or discarded by the own camera's sender,
          // handed on or discarded by each watched camera's reassembler.
          if (!e.report) return;
          w.key("camera_sender");
          if (const auto& s = e.report->camera_sender) {
            w.begin_object();
            w.key("frames");
            w.unsigned_number(s->frames);
            w.key("frames_dropped");
            w.unsigned_number(s->frames_dropped);
            w.end_object();
          } else {
            w.null();
          }
          w.key("cameras");
          w.begin_array();
          for (const auto& [user, stats] : e.report->cameras) {
            w.begin_object();
            w.key("user_id");
            w.unsigned_number(user);
            w.key("delivered");
            w.unsigned_number(stats.delivered);
            w.key("discarded");
            w.unsigned_number(stats.discarded);
            w.end_object();
          }
          w.end_array();
          w.key("undelivered");
          w.unsigned_number(e.report->undelivered);
        } else if constexpr (std::is_same_v<E, SessionEvent::Ended>) {
          w.key("reason");
          w.string(e.reason);
        }
      },
      event.value);
  if (more) more(w);
  w.end_object();
  return out;
}

std::expected<session::SessionCmd, std::string> parse_command(std::string_view line) {
  auto parsed = proto::json::parse(line);
  if (!parsed) return std::unexpected(parsed.error().text());
  if (!parsed->is_object()) return std::unexpected("expected an object");
  const auto* cmd = parsed->find("cmd");
  if (!cmd || !cmd->is_string()) return std::unexpected("missing field `cmd`");
  auto index = SessionCmd::index_of(cmd->as_string());
  if (!index) return std::unexpected("unknown command `" + cmd->as_string() + "`");
  Args args(*parsed);
  return read_command(*index, args);
}

}  // namespace dovrin::voiceprobe
