#pragma once
// The loop's once-a-second statistics: the accumulators of one window and the diagnostic INFO line.

#include <cstdint>
#include <string>

#include "runtime/clock.h"

namespace dovrin::session {

// What the loop counts between two statistics steps, and the totals it compares against.
struct StatsWindow {
  rt::Instant since;
  std::uint32_t passes = 0;
  std::uint32_t played = 0;       // passes with remote audio mixed
  std::uint32_t spk_dropped = 0;  // frames the engine refused
  std::uint32_t not_member = 0;   // packets from users outside the channel
  double mic_queue_ms = 0.0;      // sums over the passes
  double spk_queue_ms = 0.0;
  // Kept across windows, for the per-second increases.
  std::uint64_t last_underruns = 0;
  std::uint64_t last_overflow = 0;
  std::uint64_t last_xruns = 0;
  std::uint64_t last_rx_dropped = 0;

  // Starts a new window at `now`, keeping the totals.
  void restart(rt::Instant now) {
    since = now;
    passes = played = spk_dropped = not_member = 0;
    mic_queue_ms = spk_queue_ms = 0.0;
  }
};

// The values of one statistics line, in the line's order.
struct StatsFigures {
  std::uint32_t input_rate = 0;   // 0 unless microphone and speaker are open
  std::uint32_t output_rate = 0;  // 0 without streams
  double resample_ms = 0.0;
  std::uint64_t sent = 0;
  std::uint32_t played = 0;
  std::uint32_t spk_dropped = 0;
  std::uint32_t not_member = 0;
  std::string remotes;  // "{id}: +{n}/s fec recovered {f} plc {c} jb {d}", joined with ", "
  std::string ns;       // "starting", "off", "light", "strong:{}"
  double ns_delay_ms = 0.0;
  double ns_mean_ms = 0.0;
  double ns_max_ms = 0.0;
  double encode_mean_ms = 0.0;
  std::uint64_t gated = 0;
  std::uint64_t encode_dropped = 0;
  float peak_in = 0.0f;
  float peak_out = 0.0f;
  double mic_queue_ms = 0.0;
  double spk_queue_ms = 0.0;
  std::uint64_t callback_in = 0;
  std::uint64_t callback_out = 0;
  std::uint64_t underruns = 0, underruns_added = 0;
  std::uint64_t overflow = 0, overflow_added = 0;
  std::uint64_t xruns = 0, xruns_added = 0;
  std::uint64_t rx_dropped = 0, rx_dropped_added = 0;
  std::uint64_t send_errors = 0;
  std::uint64_t rebuilds = 0;
};

// The statistics line (without level and target); floats without a precision in their shortest form.
std::string stats_line(const StatsFigures& f);

// One remote's part of the line.
std::string remote_text(std::uint32_t user_id, std::uint64_t added, std::uint64_t fec, std::uint64_t concealed,
                        std::size_t jitter_frames);

}  // namespace dovrin::session
