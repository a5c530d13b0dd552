#include "tools/voiceprobe/probe_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "client/session/command_fields.h"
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

// Reads a command of kind `C`: each field of its member table by name, in order; the first field that
// fails ends the reading with its error.
template <typename C>
std::expected<SessionCmd, std::string> read_kind(Args& a) {
  C c{};
  if constexpr (members::HasTable<C>) {
    std::expected<void, std::string> r;
    std::apply([&](const auto&... f) { (void)((r = a.get(f.name, c.*(f.member))) && ...); }, members::Table<C>::fields);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return c;
}

// Reads the fields of the command kind at `index` of `SessionCmd::Variant` (below `SessionCmd::kCount`).
std::expected<SessionCmd, std::string> read_command(std::size_t index, Args& a) {
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{&read_kind<std::variant_alternative_t<I, SessionCmd::Variant>>...};
  }
  (std::make_index_sequence<SessionCmd::kCount>{});
  return kReaders[index](a);
}

}  // namespace

void begin_line(proto::json::Writer& w, std::uint64_t t_ms, std::string_view event) {
  w.begin_object();
  w.key("t_ms");
  w.unsigned_number(t_ms);
  w.key("event");
  w.string(event);
}

namespace {

// The members each kind of event adds to its line.
void add_members(proto::json::Writer& w, const SessionEvent::Control& e) {
  w.key("kind");
  w.string(proto::control::kind_name(e.msg));
  w.key("text");
  w.string(proto::control::render(e.msg));
}

void add_members(proto::json::Writer& w, const SessionEvent::Speaking& e) {
  w.key("user_id");
  w.unsigned_number(e.user_id);
  w.key("speaking");
  w.boolean(e.speaking);
}

void add_members(proto::json::Writer& w, const SessionEvent::Stats& e) {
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
}

void add_members(proto::json::Writer& w, const SessionEvent::AudioState& e) {
  w.key("state");
  w.unsigned_number(e.state);
}

void add_members(proto::json::Writer& w, const SessionEvent::JoinRefused& e) {
  w.key("channel");
  optional_number(w, e.channel);
  w.key("message");
  w.string(e.message);
}

// The chat events are the server's messages themselves.
void add_members(proto::json::Writer& w, const SessionEvent::Chat& e) {
  write_members<proto::control::server::Chat>(w, e);
}
void add_members(proto::json::Writer& w, const SessionEvent::History& e) {
  write_members<proto::control::server::ChatHistory>(w, e);
}
void add_members(proto::json::Writer& w, const SessionEvent::LinkPreview& e) {
  write_members<proto::control::server::LinkPreview>(w, e);
}
void add_members(proto::json::Writer& w, const SessionEvent::ChatRejected& e) {
  write_members<proto::control::server::ChatRejected>(w, e);
}

void add_members(proto::json::Writer& w, const SessionEvent::VideoFrame& e) {
  w.key("user_id");
  w.unsigned_number(e.user_id);
  w.key("stream");
  w.string(proto::control::wire_name(e.stream));
  if (!e.data) return;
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

void add_members(proto::json::Writer&, const SessionEvent::ScreenKeyframe&) {}
void add_members(proto::json::Writer&, const SessionEvent::CameraKeyframe&) {}

// The counters that say where frames went: sent or discarded by the own camera's sender, handed on or
// discarded by each watched camera's reassembler.
void add_members(proto::json::Writer& w, const SessionEvent::VideoReport& e) {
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
}

void add_members(proto::json::Writer& w, const SessionEvent::Ended& e) {
  w.key("reason");
  w.string(e.reason);
}

}  // namespace

std::string event_line(std::uint64_t t_ms, const SessionEvent& event,
                       const std::function<void(proto::json::Writer&)>& more) {
  std::string out;
  proto::json::Writer w(out);
  begin_line(w, t_ms, event.name());
  std::visit([&](const auto& e) { add_members(w, e); }, event.value);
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
