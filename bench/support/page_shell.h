#pragma once
// What the benchmarks that measure a page in the window shell share: a display of their own, and the
// shell options that serve their page from a folder.

#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/shell.h"

namespace dovrin::bench {

// Without DOVRIN_BENCH_DISPLAY in the environment, runs this program again (with the variable set) in a
// session bus of its own (dbus-run-session) on a fresh Xvfb of 1600 x 1200 (tests/support/xvfb_server.h,
// the X server every benchmark and test of ours starts), waits for that run and stops the Xvfb; answers
// the run's exit status (1, with the reason on standard error, when Xvfb or the run cannot start).
// With the variable set, answers none at once: this process is that run and goes on.
//
//   if (const auto status = bench::rerun_under_display(argc, argv)) return *status;
std::optional<int> rerun_under_display(int argc, char** argv);

// Options for one unique-less application `id` whose main window shows `page` from `dir`; every file
// of `files` is served from `dir` by its name.
desktop::shell::ShellOptions page_options(const std::string& id, const std::string& dir, const std::string& page,
                                          const std::vector<std::string>& files);

}  // namespace dovrin::bench
