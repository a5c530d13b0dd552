#pragma once
// Runs the coreprobe tool from the build tree with standard input from a string.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/shell_command.h"

namespace dovrin::coreprobe::testing {

using ProbeRun = test::CommandOutcome;

// Runs `env... coreprobe args...` with `input` on standard input (kept in `dir`), standard error dropped.
inline ProbeRun run_probe(const std::vector<std::string>& env, const std::vector<std::string>& args,
                          std::string_view input, const std::filesystem::path& dir) {
  const auto input_file = dir / "probe-input.txt";
  std::ofstream(input_file, std::ios::binary) << input;
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  std::string command = "env";
  for (const auto& e : env) command += " " + test::quote(e);
  command += " " + test::quote((std::filesystem::path(bin ? bin : "build") / "tools/coreprobe/coreprobe").string());
  for (const auto& a : args) command += " " + test::quote(a);
  command += " <" + test::quote(input_file.string()) + " 2>/dev/null";
  return test::run_shell(command);
}

// The lines of `text`.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace dovrin::coreprobe::testing
