#include "tools/voiceprobe/probe_json.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "client/session/command_fields.h"
#include "client/session/event_fields.h"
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

using Status = std::expected<void, std::string>;
using proto::json::Value;

// A command's field from its JSON value, by the protocol's value rules unless its type has a rule of
// its own below. `name` is the field's, for the error texts.
Status read_field(Value& v, std::string_view name, float& out) {
  if (!v.is_number()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected a number");
  out = static_cast<float>(v.as_double());
  return {};
}

Status read_field(Value& v, std::string_view name, std::optional<float>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  float value = 0.0f;
  TRY(read_field(v, name, value));
  out = value;
  return {};
}

// A cue by its name ("Join").
Status read_field(Value& v, std::string_view name, audio::Cue& out) {
  if (v.is_string()) {
    for (std::size_t i = 0; i < audio::kCueCount; ++i) {
      if (audio::cue_name(static_cast<audio::Cue>(i)) == v.as_string()) {
        out = static_cast<audio::Cue>(i);
        return {};
      }
    }
  }
  return std::unexpected("unknown cue for `" + std::string(name) + "`");
}

// The suppressor's mode by its text ("strong:40").
Status read_field(Value& v, std::string_view name, audio::NsMode& out) {
  if (!v.is_string()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected a string");
  out = TRY(audio::NsMode::parse(v.as_string()));
  return {};
}

// {"input": .., "output": .., "aec": ..}; an `aec` not given keeps its value.
Status read_field(Value& v, std::string_view name, audio::DeviceChoice& out);

template <typename M>
Status read_field(Value& v, std::string_view, M& out) {
  if (auto r = members::read_value(v, out); !r) return std::unexpected(r.error().message);
  return {};
}

// A member of an object read by `read_field`; a missing member fails unless it is optional.
template <typename M>
Status read_member(Value& object, std::string_view name, M& out) {
  auto* v = object.find(name);
  if (v) return read_field(*v, name, out);
  if constexpr (members::IsOptional<M>::value) {
    out.reset();
    return {};
  } else {
    return std::unexpected("missing field `" + std::string(name) + "`");
  }
}

Status read_field(Value& v, std::string_view name, audio::DeviceChoice& out) {
  if (!v.is_object()) return std::unexpected("invalid type for `" + std::string(name) + "`, expected an object");
  TRY(read_member(v, "input", out.input));
  TRY(read_member(v, "output", out.output));
  if (v.find("aec")) TRY(read_member(v, "aec", out.aec));
  return {};
}

// Reads the fields of `c` from the command line's object: each field of its member table by name, in
// order; the first field that fails ends the reading with its error.
template <typename C>
Status read_fields(Value& object, C& c) {
  Status r;
  std::apply([&](const auto&... f) { (void)((r = read_member(object, f.name, c.*(f.member))) && ...); },
             members::Table<C>::fields);
  return r;
}

// Reads a command of kind `C`.
template <typename C>
std::expected<SessionCmd, std::string> read_kind(Value& object) {
  C c{};
  if constexpr (members::HasTable<C>) TRY(read_fields(object, c));
  return c;
}

// Reads the fields of the command kind at `index` of `SessionCmd::Variant` (below `SessionCmd::kCount`).
std::expected<SessionCmd, std::string> read_command(std::size_t index, Value& object) {
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{&read_kind<std::variant_alternative_t<I, SessionCmd::Variant>>...};
  }
  (std::make_index_sequence<SessionCmd::kCount>{});
  return kReaders[index](object);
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

// A member's value as the protocol writes it; the suppressor's mode by its text ("strong:40").
void write_field(proto::json::Writer& w, const std::optional<audio::NsMode>& mode) {
  if (mode) {
    w.string(mode->text());
  } else {
    w.null();
  }
}
template <typename M>
void write_field(proto::json::Writer& w, const M& value) {
  members::write_value(w, value, members::Form::Object);
}

// Writes every member of a table type as a member of the open object (none as null).
template <typename T>
void write_members(proto::json::Writer& w, const T& value) {
  std::apply([&](const auto&... f) { ((w.key(f.name), write_field(w, value.*(f.member))), ...); },
             members::Table<T>::fields);
}

// The members each kind of event adds to its line: the fields of its member table
// (client/session/event_fields.h); a chat event's are those of the server message it is.
template <typename E>
requires members::HasTable<E>
void add_members(proto::json::Writer& w, const E& e) { write_members(w, e); }

void add_members(proto::json::Writer& w, const SessionEvent::Control& e) {
  w.key("kind");
  w.string(proto::control::kind_name(e.msg));
  w.key("text");
  w.string(proto::control::render(e.msg));
}

// A received frame's number, time stamp, key flag, size and checksum follow its sender and stream.
void add_members(proto::json::Writer& w, const SessionEvent::VideoFrame& e) {
  write_members(w, e);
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
  return read_command(*index, *parsed);
}

}  // namespace dovrin::voiceprobe
