#pragma once
// `coreprobe backend`: a `Backend` driven from standard input, one line at a time.
//
//   in:  ["Connect", {"server":"127.0.0.1:4000","name":"ann","token":"t","channel":1}]
//        ["poll", 500]            poll every 33 ms for 500 ms
//   out: {"at_ns":N,"event":["Connected",{...}]}   one line per event a poll returned
//
// A command line is a command in the replay's form (replay/replay.h), handed to `Backend::run` at once;
// an event line is in the replay's input form, N counted from the probe's start, so the output can be
// fed to `coreprobe replay`. Empty lines and lines starting with '#' are skipped. A line that cannot be
// read prints {"line":K,"error":"text"} and is skipped; the run then ends with status 1. At the end of
// the input the session is stopped and the probe polls on (printing) until the backend's threads have
// ended, at most 10 s.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>

namespace dovrin::coreprobe {

struct BackendProbeOptions {
  // Where settings.json and the voice tests go; none: nothing is saved.
  std::optional<std::filesystem::path> config_dir;
  std::chrono::milliseconds poll_every{33};
};

// Runs the lines of `in` and prints to `out`; 0, or 1 when a line could not be read.
int backend_probe(const BackendProbeOptions& options, std::istream& in, std::ostream& out);

}  // namespace dovrin::coreprobe
