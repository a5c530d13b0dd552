#pragma once
// `Levels`: the audio meters, published apart from the View because they change many times a second.
// The core loop fills it every tick (levels in dB, each a multiple of 3 or -100 for silence, an
// invalid reading or no session) and publishes it when it is unequal to the last one published.
//
//   Levels l{.pre_db = -42.0f, .transmitting = true, .speakers = {{7, -42.0f}}};
//   std::string json; l.serialize(json);
//
// Also here: the log text of an optional StatsView for the shell's "ui snapshot" line.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/view/records.h"

namespace dovrin::view {

struct Levels {
  float pre_db = -100.0f;         // our microphone before processing
  float post_db = -100.0f;        // after processing, the meter's held reading
  float post_frame_db = -100.0f;  // after processing, the latest frame
  bool transmitting = false;
  std::vector<std::pair<std::uint32_t, float>> speakers;  // user id and level, one per user heard

  // Appends the compact JSON object; a level that is not finite is written as null. Cannot fail.
  void serialize(std::string& out) const;
  // Levels numerically, transmitting, then speakers pair by pair in order.
  bool operator==(const Levels&) const;
};

// "None", or "Some(StatsView { ns_mode: Some(\"light\"), aec: Some(\"active\"), input_rate: Some(48000),
// output_rate: Some(48000), rx_dropped: 0 })", texts in the debug rendering of proto/debug_text.h.
std::string stats_debug_text(const std::optional<StatsView>& stats);

}  // namespace dovrin::view

namespace dovrin::proto::members {

template <>
struct Table<view::Levels> : ViewTable<view::Levels> {
  using V = view::Levels;
  static constexpr auto fields =
      std::tuple{always("preDb", &V::pre_db), always("postDb", &V::post_db), always("postFrameDb", &V::post_frame_db),
                 always("transmitting", &V::transmitting), always("speakers", &V::speakers)};
};

}  // namespace dovrin::proto::members
