#include "client/session/stats.h"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "runtime/log.h"

namespace dovrin::session {

void PhaseMean::add(double ms) {
  const double angle = 2.0 * std::numbers::pi * ms / period_ms;
  cos_sum += std::cos(angle);
  sin_sum += std::sin(angle);
  ++count;
}

std::optional<double> PhaseMean::mean() const {
  if (count == 0 || std::hypot(cos_sum, sin_sum) < 1e-9 * count) return std::nullopt;
  const double turn = std::atan2(sin_sum, cos_sum) / (2.0 * std::numbers::pi);
  const double ms = (turn < 0.0 ? turn + 1.0 : turn) * period_ms;
  return ms < period_ms ? ms : 0.0;  // a turn a hair below zero rounds up to the whole period
}

std::string stats_line(const StatsFigures& f) {
  return fmt::format(
      "rates in/out {}/{} Hz, resample {:.1f} ms | per s: sent {} played {} spk dropped {} not-member {} lost [{}] | "
      "ns {} {} ms (avg/max {:.2f}/{:.2f} ms per frame) enc {:.2f} ms gated +{}/s enc dropped +{}/s | peak in/out "
      "{:.3f}/{:.3f} | queues: mic {:.1f} ms spk {:.1f} ms | cb in/out {}/{} | totals since open: underrun {} "
      "(+{}/s) overflow {} (+{}/s) xruns {} (+{}/s) | rx dropped {} (+{}/s) send errors +{}/s | rebuilds {}",
      f.input_rate, f.output_rate, f.resample_ms, f.sent, f.played, f.spk_dropped, f.not_member, f.remotes, f.ns,
      f.ns_delay_ms, f.ns_mean_ms, f.ns_max_ms, f.encode_mean_ms, f.gated, f.encode_dropped, f.peak_in, f.peak_out,
      f.mic_queue_ms, f.spk_queue_ms, f.callback_in, f.callback_out, f.underruns, f.underruns_added, f.overflow,
      f.overflow_added, f.xruns, f.xruns_added, f.rx_dropped, f.rx_dropped_added, f.send_errors, f.rebuilds);
}

std::string remote_text(std::uint32_t user_id, std::uint64_t added, std::uint64_t fec, std::uint64_t concealed,
                        std::size_t jitter_frames) {
  return fmt::format("{}: +{}/s fec recovered {} plc {} jb {}", user_id, added, fec, concealed, jitter_frames);
}

std::string jitter_text(const std::vector<JitterFigures>& jitter) {
  std::string out;
  for (const auto& j : jitter) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}: target {} depth {:.1f}", j.user_id, j.target, j.depth);
    if (j.wait_ms) out += fmt::format(" wait {:.1f}", *j.wait_ms);
  }
  return out;
}

void log_delay(const DelayFigures& f) {
  log::info("client::session", "audio delay parts",
            {{"user", f.user_id},
             {"mic_ms", fmt::format("{:.1f}", f.mic_ms)},
             {"mic_max_ms", fmt::format("{:.1f}", f.mic_max_ms)},
             {"mic_age_ms", f.mic_age_ms ? fmt::format("{:.1f}", *f.mic_age_ms) : std::string("-")},
             {"spk_ms", fmt::format("{:.1f}", f.spk_ms)},
             {"spk_min_ms", fmt::format("{:.1f}", f.spk_min_ms)},
             {"pull_ms", f.pull_ms ? fmt::format("{:.1f}", *f.pull_ms) : std::string("-")},
             {"jitter", jitter_text(f.jitter)}});
}

}  // namespace dovrin::session
