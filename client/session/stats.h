#pragma once
// The loop's once-a-second statistics: the accumulators of one window and the diagnostic INFO line.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"

namespace dovrin::session {

// The mean of a phase on a cycle of `period_ms`, taken on the circle: phases either side of the wrap
// (19.9 and 0.1 ms of 20) average to 0, not to 10.
struct PhaseMean {
  double period_ms = 20.0;
  double cos_sum = 0.0;
  double sin_sum = 0.0;
  std::uint32_t count = 0;

  // Adds one phase in ms (any value; it is taken modulo the period).
  void add(double ms);
  // The mean phase in [0, period), none without a phase added or when they cancel out.
  std::optional<double> mean() const;
  void clear() {
    cos_sum = sin_sum = 0.0;
    count = 0;
  }
};

// What the loop counts between two statistics steps, and the totals it compares against.
struct StatsWindow {
  rt::Instant since;
  std::uint32_t passes = 0;
  std::uint32_t played = 0;       // passes with remote audio mixed
  std::uint32_t spk_dropped = 0;  // frames the engine refused
  std::uint32_t not_member = 0;   // packets from users outside the channel
  double mic_queue_ms = 0.0;      // sums over the passes
  double spk_queue_ms = 0.0;
  double mic_queue_max_ms = 0.0;  // extremes over the passes, for the delay record
  double mic_age_ms = 0.0;        // sum over the passes that saw a delivery
  std::uint32_t mic_age_passes = 0;
  double spk_queue_min_ms = 0.0;
  std::uint32_t queue_passes = 0;  // passes that measured the speaker queue
  PhaseMean pull;                  // from each pass to the speaker's next take
  // Kept across windows, for the per-second increases.
  std::uint64_t last_underruns = 0;
  std::uint64_t last_overflow = 0;
  std::uint64_t last_xruns = 0;
  std::uint64_t last_rx_dropped = 0;

  // Starts a new window at `now`, keeping the totals.
  void restart(rt::Instant now) {
    since = now;
    passes = played = spk_dropped = not_member = 0;
    mic_queue_ms = spk_queue_ms = mic_queue_max_ms = spk_queue_min_ms = mic_age_ms = 0.0;
    queue_passes = mic_age_passes = 0;
    pull.clear();
  }

  // Adds one pass's queue levels (the capture queue only while the microphone is open).
  void add_queues(std::optional<double> mic_ms, std::optional<double> spk_ms) {
    if (mic_ms) {
      mic_queue_ms += *mic_ms;
      mic_queue_max_ms = std::max(mic_queue_max_ms, *mic_ms);
    }
    if (spk_ms) {
      spk_queue_ms += *spk_ms;
      spk_queue_min_ms = queue_passes == 0 ? *spk_ms : std::min(spk_queue_min_ms, *spk_ms);
      ++queue_passes;
    }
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

// Where a remote's delay sits in the jitter buffer over one window: its play-out target and the mean
// number of packets waiting in it when a frame was taken.
struct JitterFigures {
  std::uint32_t user_id = 0;
  std::uint64_t target = 0;
  double depth = 0.0;
  std::optional<double> wait_ms;  // how long the packets waited for the pass that took them (phase)
};

// The record that goes beside the statistics line, once a second: what each queue on the way from a
// microphone to a speaker holds. Mean and extreme over the window, in ms; jitter depths in frames.
struct DelayFigures {
  std::uint32_t user_id = 0;  // the session's own user
  double mic_ms = 0.0;
  double mic_max_ms = 0.0;
  // The mean age, at the passes, of the newest sample the microphone had delivered: the sound
  // server's latency, the echo unit's wait for the speaker partner and the time since the delivery.
  // With mic_ms it is the capture part of the delay; none while no delivery was seen.
  std::optional<double> mic_age_ms;
  double spk_ms = 0.0;
  double spk_min_ms = 0.0;
  std::optional<double> pull_ms;  // from a pass to the speaker's next take (phase of its blocks)
  std::vector<JitterFigures> jitter;
};

// The jitter part of the delay record: "{id}: target {t} depth {d}" and " wait {w}" when known,
// joined with ", ".
std::string jitter_text(const std::vector<JitterFigures>& jitter);

// Writes the delay record (INFO "audio delay parts", target client::session).
void log_delay(const DelayFigures& f);

// One remote's part of the line.
std::string remote_text(std::uint32_t user_id, std::uint64_t added, std::uint64_t fec, std::uint64_t concealed,
                        std::size_t jitter_frames);

}  // namespace dovrin::session
