#pragma once
// `coreprobe core`: the replay's events through a real `Core` in real time.
//
//   in:  {"at_ns":N,"event":E}      E: an event form of the replay, ["Test", [action, fields...]] for a
//                                   voice-test action, or ["Observe"], which applies nothing
//   out: {"at_ns":N,"state":{...}}  one per line, after the line's event, with the chosen state fields,
//                                   then "view":{...} with the chosen View members of the core
//
// at_ns counts from the start of the run; each line is applied once that much time has passed, the core
// ticking every 33 ms meanwhile. A line that cannot be read prints {"line":K,"error":"text"} and is
// skipped; the run then ends with status 1. At the end the core shuts down, saving the settings unless
// `save` is false.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "appcore/voice_test/test_action.h"
#include "proto/json.h"
#include "tools/coreprobe/replay/replay.h"

namespace dovrin::coreprobe {

struct CoreRunOptions {
  std::optional<std::filesystem::path> config_dir;
  bool save = true;
  std::vector<ChosenField> fields;
  std::vector<std::string> view;  // View members printed after the state, none: no "view"
};

// Reads a voice-test action form [name, fields...] ("Play", 1).
std::expected<appcore::TestAction, std::string> read_test_action(proto::json::Value& form);

// Runs the lines of `in` through a fresh core; 0, or 1 when a line could not be read.
int run_core(const CoreRunOptions& options, std::istream& in, std::ostream& out);

}  // namespace dovrin::coreprobe
