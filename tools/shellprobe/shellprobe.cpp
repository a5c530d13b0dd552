// shellprobe: answers what the desktop shell would make of its inputs, one JSON line each.
//
//   shellprobe args ARG...                          the parsed command line
//
// Usage errors exit with status 2.

#include <cstdio>
#include <string_view>
#include <vector>

#include "desktop/main/args.h"

namespace {

int usage() {
  std::fputs("usage: shellprobe args ARG...\n", stderr);
  return 2;
}

int probe_args(std::vector<std::string_view> args) {
  const dovrin::desktop::Args parsed = dovrin::desktop::parse_args(args);
  std::printf("%s\n", dovrin::desktop::args_json(parsed).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::vector<std::string_view> rest(argv + 2, argv + argc);
  if (command == "args") return probe_args(std::move(rest));
  return usage();
}
