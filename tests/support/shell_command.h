#pragma once
// Running programs from tests through the shell: quoting, capturing standard output, reading files.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace dovrin::test {

// `arg` in single quotes for sh, with its own single quotes escaped.
std::string quote(std::string_view arg);

struct CommandOutcome {
  std::string out;  // standard output
  int status = -1;  // the exit status; -1 when the command did not exit normally
};

// Runs `command` with sh and waits for it and for every process it started, also those left running
// in the background or orphaned (a web view's helper processes outlive the program that started them):
// once it returns, nothing the command started uses its files any more. What still runs `leftovers`
// after the shell ended is killed.
CommandOutcome run_shell(const std::string& command, std::chrono::milliseconds leftovers = std::chrono::seconds(30));

// The whole file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The build folder the tests run from: DOVRIN_BINARY_DIR (ctest sets it), else "build".
std::filesystem::path binary_dir();

// The source tree the tests belong to: DOVRIN_SOURCE_DIR (set for every test), else the current folder.
std::filesystem::path source_dir();

// A command prefix that runs what follows on an Xvfb screen of its own ("1280x800x24"): the server picks
// a free display itself, so tests starting X servers at once never race for a number.
std::string with_own_display(std::string_view screen);

}  // namespace dovrin::test
