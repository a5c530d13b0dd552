#pragma once
// Frame levels in dB, the held and falling peak meter, and the level records a voice session publishes
// for the front end: the microphone levels and the per-talker level table. Audio is 48 kHz mono float.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace dovrin::audio {

namespace level {

// The floor of every level: silence, empty frames and anything quieter read -100 dB.
inline constexpr float kFloorDb = -100.0f;

// The level of a frame in dB relative to full scale 1.0: 10 × log10 of the mean square (summed in
// float, in sample order); -100 for an empty or silent frame and never below -100.
float frame_db(std::span<const float> samples);

}  // namespace level

// A peak meter that holds a raised level for `hold_frames` frames, then falls 1.5 dB a frame.
struct LevelMeter {
  static constexpr std::uint32_t kHoldFrames = 10;  // 200 ms at 20 ms frames
  static constexpr float kFallDb = 1.5f;

  float shown_db = level::kFloorDb;
  std::uint32_t hold_frames = kHoldFrames;
  std::uint32_t held_for = 0;

  // One meter step with an already measured frame level; returns the new shown level.
  float step(float inst_db);
  // Measures the frame and steps the meter; returns the new shown level.
  float push(std::span<const float> samples) { return step(level::frame_db(samples)); }
};

// A plain copy of the microphone levels.
struct InputLevelValues {
  float pre_db = level::kFloorDb;
  float post_db = level::kFloorDb;
  float post_frame_db = level::kFloorDb;
  bool transmitting = false;
};

// The microphone levels of one voice session, shared between the session loop (pre_db), the encoder
// thread (the rest) and the session handle (reads). Each field is an independent relaxed atomic; a
// reader may see fields from different frames.
struct InputLevels {
  std::atomic<float> pre_db{level::kFloorDb};
  std::atomic<float> post_db{level::kFloorDb};
  std::atomic<float> post_frame_db{level::kFloorDb};
  std::atomic<bool> transmitting{false};

  // Puts all four fields back to their initial values.
  void reset();
  // Copies the four fields.
  InputLevelValues load() const;
};

// The per-talker level table: 16 slots, each one 64-bit word with the user id in the upper half and
// the bits of the level (float dB) in the lower half; all ones marks an empty slot.
class SpeakerLevels {
 public:
  static constexpr std::size_t kSlots = 16;
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  SpeakerLevels();

  // Stores (user, level) in a slot; out-of-range slots are ignored.
  void set(std::size_t slot, std::uint32_t user_id, float level_db);
  // Marks a slot empty.
  void clear(std::size_t slot);
  // Marks every slot empty.
  void clear_all();
  // The non-empty slots in slot order as (user, level); a user already listed from an earlier slot is
  // skipped. Each slot is read once, so a user and its level always belong together.
  std::vector<std::pair<std::uint32_t, float>> snapshot() const;

 private:
  std::array<std::atomic<std::uint64_t>, kSlots> slots_;
};

}  // namespace dovrin::audio
