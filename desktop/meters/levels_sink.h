#pragma once
// The levels the shell's meters follow, as the core hands them over each time they change.

#include <cstdint>
#include <utility>
#include <vector>

namespace dovrin::desktop::meters {

// The levels in dB as the core publishes them (-100 for silence).
struct MeterLevels {
  double me_db = -100;  // our microphone after processing, the latest frame
  bool transmitting = false;
  std::vector<std::pair<std::uint32_t, double>> speakers;  // user id and level, one per user heard
};

// Where the core hands the levels over (the core thread; must not block).
class LevelsSink {
 public:
  virtual ~LevelsSink() = default;
  virtual void levels(MeterLevels levels) = 0;
};

}  // namespace dovrin::desktop::meters
