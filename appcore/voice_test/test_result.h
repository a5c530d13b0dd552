#pragma once
// `TestResult`: the revealed voice test, as written to "{timestamp}.json" in the voice-tests folder
// (members in this order, pretty JSON with two-space indents).

#include <cstdint>
#include <string>
#include <vector>

namespace dovrin::appcore::voice_test {

// What was behind one label.
struct LabelResult {
  std::string label;  // "A", "B", ...
  std::string mode;   // the mode's display text ("off", "light", "strong:100")
  bool best = false;
  bool robotic = false;

  bool operator==(const LabelResult&) const = default;
};

struct TestResult {
  std::uint64_t timestamp = 0;      // Unix seconds at the reveal; also the base of the file names
  std::vector<LabelResult> labels;  // one per mode, in label order
  float atten_db = 0.0f;            // written with a decimal point (100.0); not finite: null
  std::string input_device;
  std::uint32_t input_rate = 0;
  std::string app_version;
  std::string git_hash;

  bool operator==(const TestResult&) const = default;
};

}  // namespace dovrin::appcore::voice_test
