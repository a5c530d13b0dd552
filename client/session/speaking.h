#pragma once
// `SpeakingDetector`: who is speaking, from frame levels. Loud is strictly above the threshold; two loud
// frames in a row start speaking, 300 ms of quiet frames end it. `reported` is the value last delivered
// as `SessionEvent::Speaking`, updated only once an event was queued, so a lost report is repeated.

#include <cstdint>

namespace dovrin::session {

struct SpeakingDetector {
  static constexpr float kThresholdDb = -45.0f;
  static constexpr std::uint32_t kLoudFrames = 2;
  static constexpr std::uint32_t kQuietMs = 300;
  static constexpr std::uint32_t kFrameMs = 20;

  float threshold_db = kThresholdDb;
  std::uint32_t loud_frames = 0;
  std::uint32_t quiet_ms = 0;
  bool speaking = false;
  bool reported = false;

  // One 20 ms frame of this level in dB.
  void step(float level_db) {
    if (level_db > threshold_db) {
      ++loud_frames;
      quiet_ms = 0;
      if (loud_frames >= kLoudFrames) speaking = true;
    } else {
      loud_frames = 0;
      quiet_ms += kFrameMs;
      if (quiet_ms >= kQuietMs) speaking = false;
    }
  }

  // Back to the initial values, without any report.
  void reset() { *this = SpeakingDetector{}; }

  // True while the decision differs from the one last delivered.
  bool unreported() const { return speaking != reported; }
};

}  // namespace dovrin::session
