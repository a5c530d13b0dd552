#pragma once
// The probe's lines: session events out, commands in. One JSON object a line, written and read with the
// protocol's JSON writer, reader and member tables.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "client/audio/ns/suppressor.h"
#include "client/session/command.h"
#include "client/session/event.h"
#include "proto/json.h"

namespace dovrin::voiceprobe {

// Starts a line {"t_ms":N,"event":"name" ...; the caller adds members and closes the object.
void begin_line(proto::json::Writer& w, std::uint64_t t_ms, std::string_view event);

// {"t_ms":N,"event":"<variant>",...fields} for a session event; absent fields are null. `more` adds
// members after the event's own.
std::string event_line(std::uint64_t t_ms, const session::SessionEvent& event,
                       const std::function<void(proto::json::Writer&)>& more = {});

// Writes one line {"t_ms":N,"event":event, ...members}.
using LineFn = std::function<void(std::string_view event, const std::function<void(proto::json::Writer&)>& members)>;

// Writes {"t_ms":N,"event":event,"<key>":"<text>"} through `line`.
inline void text_line(const LineFn& line, std::string_view event, std::string_view key, std::string_view text) {
  line(event, [&](proto::json::Writer& w) {
    w.key(key);
    w.string(text);
  });
}

// A command line {"cmd":"<variant>",...fields} (the field names of the command's text form).
std::expected<session::SessionCmd, std::string> parse_command(std::string_view line);

}  // namespace dovrin::voiceprobe
