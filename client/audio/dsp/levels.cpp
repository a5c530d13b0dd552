/*
 * Measures frame levels, steadies them for display and holds the records through which threads
 * exchange them. LevelMeter::step works on the dB value that frame_db produces, while the two
 * shared records store whatever their writers pass in. Their atomics are relaxed, so they carry
 * values but put no order on other memory.
 */
#include "client/audio/dsp/levels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace dovrin::audio {

float level::frame_db(std::span<const float> samples) {
  if (samples.empty()) return kFloorDb;
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  const float mean_square = sum / static_cast<float>(samples.size());
  // Stops log10 from seeing zero. A steady 0.5 has a mean square of 0.25 and reads about -6 dB.
  if (!(mean_square > 0.0f)) return kFloorDb;
  const float db = 10.0f * std::log10(mean_square);
  if (!(db >= kFloorDb)) return kFloorDb;  // also catches NaN
  return db;
}

float LevelMeter::step(float inst_db) {
  if (inst_db >= shown_db) {
    shown_db = inst_db;
    held_for = 0;
  } else if (held_for < hold_frames) {
    held_for += 1;
  } else {
    // held_for stays at its limit during the fall, so the drop goes on each frame until the input
    // reaches the shown level. With the defaults, -20 dB followed by silence shows -20 for ten
    // frames, then -21.5.
    shown_db = std::max(shown_db - kFallDb, inst_db);
  }
  return shown_db;
}

void InputLevels::reset() {
  pre_db.store(level::kFloorDb, std::memory_order_relaxed);
  post_db.store(level::kFloorDb, std::memory_order_relaxed);
  post_frame_db.store(level::kFloorDb, std::memory_order_relaxed);
  transmitting.store(false, std::memory_order_relaxed);
}

InputLevelValues InputLevels::load() const {
  return {pre_db.load(std::memory_order_relaxed), post_db.load(std::memory_order_relaxed),
          post_frame_db.load(std::memory_order_relaxed), transmitting.load(std::memory_order_relaxed)};
}

// A zero word would read as user 0 at 0 dB, so the slots need the explicit empty mark.
SpeakerLevels::SpeakerLevels() { clear_all(); }

void SpeakerLevels::set(std::size_t slot, std::uint32_t user_id, float level_db) {
  if (slot >= kSlots) return;
  // Packing both into one word lets a single store replace them together. A numeric level cannot
  // produce kEmpty, because a float with all bits set is NaN.
  const std::uint64_t word = (std::uint64_t{user_id} << 32) | std::bit_cast<std::uint32_t>(level_db);
  slots_[slot].store(word, std::memory_order_relaxed);
}

void SpeakerLevels::clear(std::size_t slot) {
  if (slot < kSlots) slots_[slot].store(kEmpty, std::memory_order_relaxed);
}

void SpeakerLevels::clear_all() {
  for (auto& s : slots_) s.store(kEmpty, std::memory_order_relaxed);
}

std::vector<std::pair<std::uint32_t, float>> SpeakerLevels::snapshot() const {
  std::vector<std::pair<std::uint32_t, float>> out;
  for (const auto& s : slots_) {
    const std::uint64_t word = s.load(std::memory_order_relaxed);
    if (word == kEmpty) continue;
    const auto user = static_cast<std::uint32_t>(word >> 32);
    if (std::ranges::any_of(out, [&](const auto& e) { return e.first == user; })) continue;
    out.emplace_back(user, std::bit_cast<float>(static_cast<std::uint32_t>(word)));
  }
  return out;
}

}  // namespace dovrin::audio
