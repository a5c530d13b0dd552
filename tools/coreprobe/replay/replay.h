#pragma once
// `coreprobe replay`: a fresh `AppState` driven by events read one a line, printing per event the
// commands it returned and the chosen fields of the state.
//
//   in:  {"at_ns":N,"event":["SetMuted",true]}        N: monotonic nanoseconds, never decreasing
//   out: {"at_ns":N,"commands":[["Session",["SetMuted",true]]],"state":{"conn":"Idle",...}}
//        with "view":{"muted":true,...} after "state" when View members are chosen; the View is
//        built from the state with the voice-test screen of a flow that never ran
//
// Empty lines and lines starting with '#' are skipped. A line that cannot be read prints
// {"line":K,"error":"text"} and is skipped; the run then ends with status 1.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/event.h"
#include "appcore/state/app_state.h"
#include "appcore/state/command.h"
#include "proto/json.h"
#include "runtime/clock.h"

namespace dovrin::appcore::voice_test {
class TestFlow;
}

namespace dovrin::coreprobe {

// One input line read.
struct ReplayLine {
  std::uint64_t at_ns = 0;
  appcore::Event event;
};

// A line's instant and its event form, not yet read as an event.
struct StampedForm {
  std::uint64_t at_ns = 0;
  proto::json::Value form;
};

// Reads {"at_ns":N,"event":E}, leaving E as it stands.
std::expected<StampedForm, std::string> read_stamped(std::string_view line);
// Reads {"at_ns":N,"event":E}.
std::expected<ReplayLine, std::string> read_line(std::string_view line);
// Reads an event form [name, fields...].
std::expected<appcore::Event, std::string> read_event(proto::json::Value& form);

// Writes an event in the form `read_event` reads; byte buffers as {"len","fill"}, video frames and
// reports without their content.
void write_event(proto::json::Writer& w, const appcore::Event& event);

// Writes a command as [name, fields...]; `Session` holds [session command name, fields...].
void write_command(proto::json::Writer& w, const appcore::Command& command);
// Reads a command in the form `write_command` writes.
std::expected<appcore::Command, std::string> read_command(proto::json::Value& form);

// The answer to input line `number` (counted from 1) that could not be read: {"line":N,"error":"text"}.
std::string error_line(std::uint64_t number, std::string_view error);

// What a state field's writer may need besides the state.
struct StateContext {
  rt::Instant origin{};                                 // the instant of at_ns 0
  rt::Instant now{};                                    // the line's instant
  const appcore::voice_test::TestFlow* test = nullptr;  // the voice-test flow beside the state

  // Nanoseconds from at_ns 0 to `at` (0 before it).
  std::uint64_t at_ns(rt::Instant at) const {
    return at <= origin ? 0 : static_cast<std::uint64_t>(std::chrono::nanoseconds(at - origin).count());
  }
};

// One field of the printed state: its name in --fields and its writer. A field of one channel is
// named "NAME:ID" in --fields and has `write_for` instead of `write`.
struct StateField {
  std::string_view name;
  void (*write)(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context) = nullptr;
  void (*write_for)(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context,
                    std::uint32_t id) = nullptr;
};

// A field as chosen in --fields: its key in the printed state and, for a field of one channel, the id.
struct ChosenField {
  std::string key;
  const StateField* field = nullptr;
  std::uint32_t id = 0;

  // Writes the key and the field's value.
  void write(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context) const;
};

// Every state field, in the order of the table.
std::span<const StateField> state_fields();
// The field called `name` ("conn", "chat:7"), or none.
std::optional<ChosenField> find_state_field(std::string_view name);
// The fields of a --fields list "F,F,..."; none when a name is unknown or empty.
std::optional<std::vector<ChosenField>> find_state_fields(std::string_view list);
// The fields printed when --fields is not given: conn, screen, error.
std::vector<ChosenField> default_state_fields();

struct ReplayOptions {
  std::optional<std::filesystem::path> settings;  // loaded as the application loads its settings file
  std::uint64_t wall_unix_secs = 1700000000;      // the wall clock at at_ns 0
  std::vector<ChosenField> fields;
  std::vector<std::string> view;  // View members printed after the state, none: no "view"
};

// Runs the events of `in` and prints to `out`; 0, or 1 when a line could not be read.
int replay(const ReplayOptions& options, std::istream& in, std::ostream& out);

}  // namespace dovrin::coreprobe
