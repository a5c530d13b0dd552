// The engine's periodic health check: first-callback and after-open reports, the device check, the
// microphone retry, the echo unit's stall rule and the watched rebuild.

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "client/audio/engine/engine.h"
#include "runtime/log.h"

namespace dovrin::audio {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "client::audio::engine";

// Waits before retrying a failed microphone, indexed by min(failures − 1, 3).
constexpr std::array<std::chrono::seconds, 4> kMicRetryWaits{1s, 2s, 5s, 30s};

std::int64_t millis(rt::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
std::int64_t whole_seconds(rt::Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

void raise(float& peak, float value) {
  if (!std::isnan(value) && value > peak) peak = value;
}

}  // namespace

// Needs open streams. Each reading goes into two maxima, since the last check and since the open;
// it runs before `report_health` so that the report's peaks include the latest reading.
void AudioEngine::take_peaks() {
  StreamStats& stats = *open_.io->stats;
  const float in = StreamStats::take_peak(stats.input_peak);
  const float out = StreamStats::take_peak(stats.output_peak);
  raise(peak_since_check_[0], in);
  raise(peak_since_open_[0], in);
  raise(peak_since_check_[1], out);
  raise(peak_since_open_[1], out);
}

// Runs until the report is out, then returns at once. The first-callback lines come before the
// two-second test, so a stream first seen calling in that same pass is not warned about as silent.
void AudioEngine::report_health(rt::Instant now) {
  if (report_done_) return;
  const StreamStats& stats = *open_.io->stats;
  const auto after_ms = millis(now - opened_at_);
  if (!first_input_logged_ && stats.input_callbacks.load(std::memory_order_relaxed) != 0) {
    first_input_logged_ = true;
    log::info(kTarget, "input stream first callback",
              {{"device", open_.io->input_name},
               {"rate", open_.io->input_rate},
               {"after_ms", after_ms},
               {"frames", stats.input_last_frames.load(std::memory_order_relaxed)}});
  }
  if (!first_output_logged_ && stats.output_callbacks.load(std::memory_order_relaxed) != 0) {
    first_output_logged_ = true;
    log::info(kTarget, "output stream first callback",
              {{"device", open_.io->output_name},
               {"rate", open_.io->output_rate},
               {"after_ms", after_ms},
               {"frames", stats.output_last_frames.load(std::memory_order_relaxed)}});
  }
  if (whole_seconds(now - opened_at_) < 2) return;
  report_done_ = true;
  // At least 2 here, so the divisions below are never by zero: 96480 frames in 2.01 s are reported
  // as a rate of 48000.
  const double elapsed = std::chrono::duration<double>(now - opened_at_).count();
  const auto input_frames = stats.input_frames.load(std::memory_order_relaxed);
  const auto output_frames = stats.output_frames.load(std::memory_order_relaxed);
  log::info(kTarget, "audio streams report after open",
            {{"input", open_.io->input_name},
             {"input_rate", open_.io->input_rate},
             {"input_measured_rate", static_cast<std::uint64_t>(static_cast<double>(input_frames) / elapsed)},
             {"input_callbacks", stats.input_callbacks.load(std::memory_order_relaxed)},
             {"input_peak", peak_since_open_[0]},
             {"output", open_.io->output_name},
             {"output_rate", open_.io->output_rate},
             {"output_measured_rate", static_cast<std::uint64_t>(static_cast<double>(output_frames) / elapsed)},
             {"output_callbacks", stats.output_callbacks.load(std::memory_order_relaxed)},
             {"output_played_frames", stats.output_played_frames.load(std::memory_order_relaxed)},
             {"output_peak", peak_since_open_[1]},
             {"underruns", stats.underruns.load(std::memory_order_relaxed)}});
  const bool mic_open = stream_state_ == StreamState::MicOpen;
  if ((mic_open && !first_input_logged_) || !first_output_logged_) {
    log::warn(kTarget, "audio stream has no callbacks 2 s after open",
              {{"microphone_open", mic_open},
               {"input_called", first_input_logged_},
               {"output_called", first_output_logged_}});
  }
}

// Refreshes `ids_`, the devices the streams should be on, which the microphone retry and the
// change check read afterwards. A call that comes too early leaves the earlier ids in place.
void AudioEngine::check_devices(rt::Instant now) {
  const rt::Duration interval = watch_.settling() ? rt::Duration(250ms) : rt::Duration(1s);
  if (last_check_ && now - *last_check_ < interval) return;
  last_check_ = now;
  const bool named = choice_.input || choice_.output;
  if (named && last_listing_ && now - *last_listing_ < 1s) return;
  last_listing_ = now;
  auto [target, missing] = plain_->target_ids(choice_);
  if (missing && !missing_warned_) {
    log::warn(kTarget, "chosen audio device not present, following the default until it is back",
              {{"input", choice_.input.value_or("")}, {"output", choice_.output.value_or("")}});
  }
  missing_warned_ = missing;
  if (target != ids_) {
    log::info(kTarget, "default devices changed", {{"before", debug_string(ids_)}, {"after", debug_string(target)}});
    // Stalls counted on the former devices say nothing about the new ones, so the count and the
    // giving up both start over.
    vpio_stalls_ = 0;
    vpio_given_up_ = false;
  }
  ids_ = std::move(target);
}

// For each direction it keeps the callback count and when that value was first seen; a count that
// moves restarts the time. A count stuck at 500 since second 10 is a stall from second 12, one
// still at 0 only after 8 s.
bool AudioEngine::stalled(rt::Instant now) {
  const StreamStats& stats = *open_.io->stats;
  const std::array<std::uint64_t, 2> counts{stats.input_callbacks.load(std::memory_order_relaxed),
                                            stats.output_callbacks.load(std::memory_order_relaxed)};
  // Clears before a stall is added below: a unit that ran both ways and then stopped comes to 1
  // each time, and only opens where a direction never calls back can add up past 2.
  if (counts[0] != 0 && counts[1] != 0) vpio_stalls_ = 0;
  bool any = false;
  for (std::size_t d = 0; d < 2; ++d) {
    auto& seen = open_.stall_seen[d];
    if (seen && seen->first == counts[d]) {
      const auto limit = counts[d] == 0 ? 8 : 2;
      if (whole_seconds(now - seen->second) >= limit) any = true;
    } else {
      seen = std::pair{counts[d], now};
    }
  }
  // Several checks can see the same stall; the flag keeps it from being counted more than once.
  if (any && !open_.stall_reported) {
    open_.stall_reported = true;
    ++vpio_stalls_;
    log::warn(kTarget, "voice processing unit stopped calling back, rebuilding",
              {{"mic_callbacks", counts[0]}, {"speaker_callbacks", counts[1]}, {"stalls", vpio_stalls_}});
    if (vpio_stalls_ > 2) {
      vpio_given_up_ = true;
      log::warn(kTarget, "voice processing unit keeps stalling, using the devices without echo cancellation");
    }
  }
  return any;
}

// The first call after a failed microphone only starts the wait and notes the input; after that a
// different input or rate makes the retry due at once, and an unchanged one waits its turn in
// `kMicRetryWaits`.
bool AudioEngine::mic_retry_due(rt::Instant now) {
  if (stream_state_ != StreamState::MicFailed || !open_.io) return false;
  if (!open_.mic_retry_since) {
    open_.mic_retry_since = now;
    open_.mic_retry_input = std::pair{ids_.input, ids_.input_rate};
    return false;
  }
  if (!ids_.input) {
    // With the noted input forgotten, whichever input turns up next is retried without a wait.
    open_.mic_retry_input.reset();
    return false;
  }
  if (!open_.mic_retry_input || open_.mic_retry_input->first != ids_.input ||
      open_.mic_retry_input->second != ids_.input_rate) {
    return true;
  }
  // One failure waits 1 s, two 2 s, three 5 s, four or more 30 s. Zero is handled apart because 0
  // − 1 would wrap and pick the longest wait.
  const std::size_t index = mic_failures_ == 0 ? 0 : std::min<std::size_t>(mic_failures_ - 1, 3);
  return now - *open_.mic_retry_since >= kMicRetryWaits[index];
}

AudioEngine::Change AudioEngine::current_change(rt::Instant now) {
  // No streams counts as failing, so the watch keeps being asked for a rebuild until an open
  // succeeds.
  if (!open_.io) return {.failing = true, .open = {}, .reason = "no audio device open"};
  Change change{
      .failing = open_.io->stats->failed.load(std::memory_order_relaxed), .open = open_.io->ids, .reason = {}};
  if (!change.failing && echo_status_ == EchoStatus::On && stream_state_ == StreamState::MicOpen) {
    change.failing = stalled(now);
  }
  // Not symmetric: a direction that was not opened is no change, whatever the target, while an
  // opened one whose target is gone is.
  const auto identity_changed = [](const std::optional<std::string>& opened, const std::optional<std::string>& target) {
    return opened && (!target || *opened != *target);
  };
  const auto rate_changed = [](const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
    return a && b && *a != *b;
  };
  const DeviceIds& open = change.open;
  // The reason is only text for the logs and the first match wins; the watch is given `failing`
  // and the ids instead, so the last branch is reached even when nothing differs.
  if (change.failing) {
    change.reason = "stream error";
  } else if (identity_changed(open.input, ids_.input) || identity_changed(open.output, ids_.output)) {
    change.reason = "default device changed";
  } else if (rate_changed(open.input_rate, ids_.input_rate) || rate_changed(open.output_rate, ids_.output_rate)) {
    change.reason = "device rate changed";
  } else {
    change.reason = "device changed";
  }
  return change;
}

// `change_seen_` holds when the present change was first seen: it survives settling and the rate
// limit, and is cleared when the change goes away or a rebuild starts.
bool AudioEngine::watch_allows_rebuild(rt::Instant now, const Change& change) {
  switch (watch_.check(now, change.failing, change.open, ids_)) {
    case WatchDecision::Steady:
      settle_logged_ = false;
      if (change_seen_) {
        log::info(kTarget, "device change went away before a rebuild", {{"waited_ms", millis(now - *change_seen_)}});
        change_seen_.reset();
      }
      return false;
    case WatchDecision::Settling:
      if (!settle_logged_ && open_.io) {
        log::info(kTarget, "device change seen, waiting for devices to settle",
                  {{"reason", change.reason}, {"current", debug_string(change.open)}, {"default", debug_string(ids_)}});
        settle_logged_ = true;
      }
      if (!change_seen_) change_seen_ = now;
      return false;
    case WatchDecision::RateLimited:
      // Must come before the time is set below: an empty `change_seen_` is what limits this line
      // to once per change, and a change already seen settling is not logged here.
      if (!change_seen_ && open_.io) {
        log::info(kTarget, "device change seen, rebuild held by the 1 s rate limit", {{"reason", change.reason}});
      }
      if (!change_seen_) change_seen_ = now;
      return false;
    case WatchDecision::Rebuild: break;
  }
  return true;
}

// Takes the waiting time before clearing `change_seen_`, and logs the old streams' names before
// `drop_io`. `rebuilds_` goes up only after `reopen` succeeds, so a failed attempt is not counted.
bool AudioEngine::rebuild(rt::Instant now, const std::string& reason) {
  settle_logged_ = false;
  const std::int64_t waited_ms = change_seen_ ? millis(now - *change_seen_) : 0;
  change_seen_.reset();
  const auto last_change = watch_.last_change();
  const std::string stable_ms = last_change ? fmt::format("{}", millis(now - *last_change)) : std::string("none");
  const bool was_open = open_.io.has_value();
  if (was_open) {
    log::info(kTarget, "audio rebuild starting",
              {{"reason", reason},
               {"waited_ms", waited_ms},
               {"stable_ms", stable_ms},
               {"old_input", open_.io->input_name},
               {"old_input_rate", open_.io->input_rate},
               {"old_output", open_.io->output_name},
               {"old_output_rate", open_.io->output_rate}});
    drop_io();
  }
  if (auto opened = reopen(); !opened) {
    if (was_open) {
      log::warn(kTarget, fmt::format("audio rebuild failed, retrying every second: {}", opened.error().message()),
                {{"reason", reason}});
    }
    return false;
  }
  ++rebuilds_;
  reset_per_open(now);
  log::info(kTarget, "audio rebuilt", {{"reason", reason}, {"rebuilds", rebuilds_}});
  return true;
}

// `check_devices` comes before the retry and the change check because both read `ids_`. A
// microphone retry that is due skips the watch, with its settling and rate limit, for this round;
// otherwise a rebuild needs the watch's consent.
bool AudioEngine::maybe_rebuild(rt::Instant now) {
  if (open_.io) {
    take_peaks();
    report_health(now);
  }
  check_devices(now);
  if (mic_retry_due(now)) return reopen_after(now, "reopening the audio devices failed, retrying every second: {}");
  const Change change = current_change(now);
  if (!watch_allows_rebuild(now, change)) return false;
  return rebuild(now, change.reason);
}

}  // namespace dovrin::audio
