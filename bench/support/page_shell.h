#pragma once
// What the benchmarks that measure a page in the window shell share: a display of their own, and the
// shell options that serve their page from a folder.

#include <string>
#include <vector>

#include "desktop/shell/shell.h"

namespace dovrin::bench {

// Without DOVRIN_BENCH_DISPLAY in the environment, runs this program again under a fresh Xvfb and a
// session bus (with the variable set) and does not return; answers 1 when that cannot start. With it,
// answers 0 at once.
int under_display(int argc, char** argv);

// Options for one unique-less application `id` whose main window shows `page` from `dir`; every file
// of `files` is served from `dir` by its name.
desktop::shell::ShellOptions page_options(const std::string& id, const std::string& dir, const std::string& page,
                                          const std::vector<std::string>& files);

}  // namespace dovrin::bench
