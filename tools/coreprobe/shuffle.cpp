/*
 * Seeds the voice test's shuffle from the first argument, runs it over the remaining ones and
 * prints the outcome as one line of JSON.
 */
#include "tools/coreprobe/shuffle.h"

#include <iostream>
#include <string>

#include "appcore/voice_test/shuffle.h"
#include "proto/json.h"
#include "tools/args/number.h"

namespace dovrin::coreprobe {

int shuffle(const std::vector<std::string_view>& args) {
  if (args.empty()) return 2;
  std::uint64_t state = 0;
  if (!tools::parse_number(args[0], state) || state == 0) {
    std::cerr << "coreprobe shuffle: STATE must be a non-zero unsigned 64-bit number\n";
    return 2;
  }
  // Advances `state` as it draws, so it must run before the state is written below.
  const auto modes = appcore::voice_test::shuffle(std::vector<std::string_view>(args.begin() + 1, args.end()), state);
  std::string line;
  proto::json::Writer w(line);
  w.begin_object();
  w.key("modes");
  w.begin_array();
  for (auto mode : modes) w.string(mode);
  w.end_array();
  w.key("state");
  w.unsigned_number(state);
  w.end_object();
  std::cout << line << '\n';
  return 0;
}

}  // namespace dovrin::coreprobe
