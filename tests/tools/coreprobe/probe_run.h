#pragma once
// Runs the coreprobe tool from the build tree with standard input from a string.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::coreprobe::testing {

struct ProbeRun {
  std::string out;
  int status = -1;
};

inline std::string shell_quote(std::string_view arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `env... coreprobe args...` with `input` on standard input (kept in `dir`), standard error dropped.
inline ProbeRun run_probe(const std::vector<std::string>& env, const std::vector<std::string>& args,
                          std::string_view input, const std::filesystem::path& dir) {
  const auto input_file = dir / "probe-input.txt";
  std::ofstream(input_file, std::ios::binary) << input;
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  std::string command = "env";
  for (const auto& e : env) command += " " + shell_quote(e);
  command += " " + shell_quote((std::filesystem::path(bin ? bin : "build") / "tools/coreprobe/coreprobe").string());
  for (const auto& a : args) command += " " + shell_quote(a);
  command += " <" + shell_quote(input_file.string()) + " 2>/dev/null";
  ProbeRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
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
