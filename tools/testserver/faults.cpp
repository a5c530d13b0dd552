#include "tools/testserver/faults.h"

#include <algorithm>

namespace dovrin::testserver {

void FaultPlan::reset(const FaultConfig& config) {
  config_ = config;
  rng_.seed(config.seed);
}

FaultDecision FaultPlan::next() {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  FaultDecision d;
  // Draw every number each time so that one knob does not shift the pattern of another.
  const double loss_draw = unit(rng_);
  const double jitter_draw = unit(rng_);
  const double reorder_draw = unit(rng_);
  if (loss_draw < config_.loss) {
    d.drop = true;
    return d;
  }
  const auto jitter =
      std::min<std::int64_t>(config_.jitter_ms, static_cast<std::int64_t>(jitter_draw * (config_.jitter_ms + 1.0)));
  std::int64_t ms = static_cast<std::int64_t>(config_.delay_ms) + jitter;
  if (reorder_draw < config_.reorder) {
    d.reordered = true;
    ms += config_.reorder_ms;
  }
  d.delay = std::chrono::milliseconds(ms);
  return d;
}

}  // namespace dovrin::testserver
