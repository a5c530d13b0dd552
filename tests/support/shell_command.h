#pragma once
// Running programs from tests through the shell: quoting, capturing standard output, reading files.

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

// Runs `command` with sh and waits for it.
CommandOutcome run_shell(const std::string& command);

// The whole file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The build folder the tests run from: DOVRIN_BINARY_DIR (ctest sets it), else "build".
std::filesystem::path binary_dir();

}  // namespace dovrin::test
