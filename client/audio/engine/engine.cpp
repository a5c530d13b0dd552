#include "client/audio/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <chrono>

#include <fmt/format.h>

#include "client/audio/devices/echo_unit.h"
#include "client/audio/echo/linux_voice_unit.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::audio {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "client::audio::engine";

rt::Instant instant_of(std::int64_t ns) {
  return rt::Instant(std::chrono::duration_cast<rt::Duration>(std::chrono::nanoseconds(ns)));
}

rt::Duration at_least_zero(std::int64_t ns) {
  return std::chrono::duration_cast<rt::Duration>(std::chrono::nanoseconds(std::max<std::int64_t>(0, ns)));
}

}  // namespace

AudioEngine::AudioEngine(DeviceChoice choice, bool mic_wanted, std::unique_ptr<AudioBackend> plain,
                         std::unique_ptr<AudioBackend> echo, const rt::Clock& clock)
    : clock_(&clock),
      choice_(std::move(choice)),
      plain_(std::move(plain)),
      echo_backend_(std::move(echo)),
      watch_(clock.now()),
      mic_wanted_(mic_wanted),
      opened_at_(clock.now()) {}

AudioEngine::AudioEngine(AudioEngine&&) noexcept = default;
AudioEngine& AudioEngine::operator=(AudioEngine&&) noexcept = default;
AudioEngine::~AudioEngine() { drop_io(); }

AudioEngine AudioEngine::closed(DeviceChoice choice, bool mic_wanted, std::unique_ptr<AudioBackend> plain,
                                std::unique_ptr<AudioBackend> echo, const rt::Clock& clock) {
  return AudioEngine(std::move(choice), mic_wanted, std::move(plain), std::move(echo), clock);
}

std::expected<AudioEngine, AudioError> AudioEngine::with_choice(DeviceChoice choice, std::shared_ptr<DeviceLayer> layer,
                                                                std::unique_ptr<AudioBackend> echo,
                                                                const rt::Clock& clock) {
  device::log_devices(*layer);
  AudioEngine engine =
      closed(std::move(choice), true, std::make_unique<PlainStreams>(std::move(layer)), std::move(echo), clock);
  auto io = TRY(engine.open_full());
  engine.stream_state_ = StreamState::MicOpen;
  TRY(engine.install(std::move(io)));
  return engine;
}

std::expected<AudioEngine, AudioError> AudioEngine::with_choice(DeviceChoice choice, std::shared_ptr<DeviceLayer> layer,
                                                                const rt::Clock& clock) {
  auto echo = make_voice_processing(layer, clock);
  return with_choice(std::move(choice), std::move(layer), std::move(echo), clock);
}

EchoStatus AudioEngine::echo_status_without_open() const {
  if (!choice_.aec) return EchoStatus::NotWanted;
  if (choice_.input || choice_.output) return EchoStatus::DeviceNamed;
  if (!vpio_given_up_ && echo_backend_) return EchoStatus::On;
  return EchoStatus::Unavailable;
}

std::expected<AudioIo, AudioError> AudioEngine::open_full() {
  if (!choice_.aec) {
    echo_status_ = EchoStatus::NotWanted;
    return plain_->open(choice_);
  }
  if (choice_.input || choice_.output) {
    echo_status_ = EchoStatus::DeviceNamed;
    return plain_->open(choice_);
  }
  if (!vpio_given_up_ && echo_backend_) {
    echo_status_ = EchoStatus::On;
    auto io = echo_backend_->open(choice_);
    if (io) return io;
    if (!echo_unavailable_warned_) {
      echo_unavailable_warned_ = true;
      log::warn(kTarget,
                fmt::format("echo cancellation unavailable, using the devices without it: {}", io.error().message()));
    }
    echo_status_ = EchoStatus::Unavailable;
    return plain_->open(choice_);
  }
  echo_status_ = EchoStatus::Unavailable;
  if (!vpio_given_up_ && !echo_unavailable_warned_) {
    echo_unavailable_warned_ = true;
    log::info(kTarget, "echo cancellation is not available on this platform");
  }
  return plain_->open(choice_);
}

std::expected<void, AudioError> AudioEngine::reopen() {
  if (mic_wanted_) {
    auto io = open_full();
    if (io) {
      if (mic_fail_warned_) log::info(kTarget, "microphone opened");
      mic_failures_ = 0;
      mic_fail_warned_ = false;
      stream_state_ = StreamState::MicOpen;
      return install(std::move(*io));
    }
    AudioError error = std::move(io.error());
    stream_state_ = StreamState::MicFailed;
    if (mic_failures_ != UINT32_MAX) ++mic_failures_;
    echo_status_ = echo_status_without_open();
    auto output = plain_->open_output(choice_);
    if (!output) return std::unexpected(std::move(error));
    if (!mic_fail_warned_) {
      mic_fail_warned_ = true;
      log::warn(kTarget, fmt::format("the microphone could not be opened, playing only and retrying now and then: {}",
                                     error.message()));
    }
    return install(std::move(*output));
  }
  stream_state_ = StreamState::MicClosed;
  mic_failures_ = 0;
  echo_status_ = echo_status_without_open();
  return install(TRY(plain_->open_output(choice_)));
}

std::expected<void, AudioError> AudioEngine::install(AudioIo io) {
  std::optional<Resampler> capture;
  std::optional<Resampler> playback;
  if (io.input_rate != kRate) {
    auto made = Resampler::create(io.input_rate, kRate, kFrame, 3, 1, Resampler::Fixed::Output);
    if (!made) return std::unexpected(AudioError::Resampler{io.input_rate, kRate, made.error()});
    capture = std::move(*made);
  }
  if (io.output_rate != kRate) {
    auto made = Resampler::create(kRate, io.output_rate, kFrame, 3, 1, Resampler::Fixed::Input);
    if (!made) return std::unexpected(AudioError::Resampler{kRate, io.output_rate, made.error()});
    playback = std::move(*made);
  }
  log::info(kTarget, "audio devices opened",
            {{"input", io.input_name},
             {"input_rate", io.input_rate},
             {"resample_in", capture.has_value()},
             {"output", io.output_name},
             {"output_rate", io.output_rate},
             {"resample_out", playback.has_value()}});

  capture_scratch_.assign(capture ? capture->input_frames_max() : kFrame, 0.0f);
  playback_scratch_.assign(playback ? playback->output_frames_max() : kFrame, 0.0f);
  capture_resampler_ = std::move(capture);
  playback_resampler_ = std::move(playback);
  // The playback ring keeps 5 ms in hand against a late pass of the loop, which would otherwise cost
  // an underrun. (The capture ring needs no such rule: its owner takes every whole frame on each pass,
  // so what stays there is less than a frame still being completed, not a backlog.)
  playback_backlog_ = Backlog(kBacklogWindow, (static_cast<std::size_t>(io.output_rate) + 199) / 200);
  capture_dropped_seen_ = 0;
  capture_pad_ = 0;
  capture_delivery_most_ = 0;
  mic_clock_.reset(io.input_rate);
  late_delivery_.reset();
  io.stats->clock.store(clock_, std::memory_order_release);

  DeviceIds ids = io.ids;
  if (stream_state_ != StreamState::MicOpen) {
    ids.input = ids_.input;
    ids.input_rate = ids_.input_rate;
  }
  watch_.reopened(ids);
  ids_ = std::move(ids);

  io_.reset();
  io_.emplace(std::move(io));

  mic_retry_since_.reset();
  mic_retry_input_.reset();
  stall_seen_ = {};
  stall_reported_ = false;
  last_bypass_request_.reset();
  echo_resumed_at_.reset();
  apply_echo_pause();
  return {};
}

void AudioEngine::drop_io() { io_.reset(); }

void AudioEngine::reset_per_open(rt::Instant now) {
  opened_at_ = now;
  first_input_logged_ = false;
  first_output_logged_ = false;
  report_done_ = false;
  peak_since_open_ = {0.0f, 0.0f};
}

bool AudioEngine::set_choice(const DeviceChoice& choice) {
  if (choice == choice_) return false;
  log::info(kTarget, "device choice changed",
            {{"input", choice.input.value_or("")}, {"output", choice.output.value_or("")}});
  choice_ = choice;
  vpio_stalls_ = 0;
  mic_failures_ = 0;
  vpio_given_up_ = false;
  missing_warned_ = false;
  last_listing_.reset();
  drop_io();
  if (auto opened = reopen(); !opened) {
    log::warn(kTarget,
              fmt::format("opening the chosen devices failed, retrying every second: {}", opened.error().message()));
    return false;
  }
  ++rebuilds_;
  reset_per_open(clock_->now());
  return true;
}

bool AudioEngine::set_capture(bool wanted) {
  if (wanted == mic_wanted_) return false;
  log::info(kTarget, "microphone wanted changed", {{"capture", wanted}});
  mic_wanted_ = wanted;
  mic_fail_warned_ = false;
  if (!wanted && stream_state_ == StreamState::MicFailed && io_) {
    stream_state_ = StreamState::MicClosed;
    return false;
  }
  return reopen_after(clock_->now(), "reopening the audio devices failed, retrying every second: {}");
}

bool AudioEngine::reopen_after(rt::Instant now, std::string_view warning) {
  drop_io();
  if (auto opened = reopen(); !opened) {
    log::warn(kTarget, fmt::format(fmt::runtime(warning), opened.error().message()));
    return false;
  }
  ++rebuilds_;
  reset_per_open(now);
  return true;
}

void AudioEngine::set_echo_pause(bool paused) {
  if (paused == echo_pause_) return;
  echo_pause_ = paused;
  bypass_refused_warned_ = false;
}

void AudioEngine::apply_echo_pause() {
  if (!io_) return;
  auto* unit = dynamic_cast<EchoUnit*>(io_->streams.get());
  if (unit == nullptr) return;
  const bool wish = echo_pause_;
  switch (unit->bypass_status()) {
    case BypassState::Refused:
      if (!bypass_refused_warned_) {
        bypass_refused_warned_ = true;
        log::warn(kTarget, "the voice processing unit refused the bypass change; retrying every second",
                  {{"paused", wish}});
      }
      break;
    case BypassState::Bypassed:
      if (wish) {
        bypass_refused_warned_ = false;
        return;
      }
      break;
    case BypassState::Active:
      if (!wish) {
        bypass_refused_warned_ = false;
        return;
      }
      break;
    case BypassState::Pending:
      if (!last_bypass_request_ && unit->bypass_read_back() == wish) {
        bypass_refused_warned_ = false;
        return;
      }
      break;
  }
  const rt::Instant now = clock_->now();
  if (last_bypass_request_ && last_bypass_request_->first == wish && now - last_bypass_request_->second < 1s) return;
  unit->request_bypass(wish);
  last_bypass_request_ = std::pair{wish, now};
  if (!wish) echo_resumed_at_ = now;
}

std::size_t AudioEngine::capture_need() const {
  return capture_resampler_ ? capture_resampler_->input_frames_next() : kFrame;
}

bool AudioEngine::capture_frame(std::span<float> out) {
  if (!io_ || out.size() < kFrame) return false;
  const std::size_t need = capture_need();
  const std::size_t pad = std::min<std::uint64_t>(capture_pad_, need);
  if (io_->capture.occupied_len() + pad < need) return false;
  std::fill_n(capture_scratch_.begin(), pad, 0.0f);
  const std::size_t got = io_->capture.pop_slice(std::span<float>(capture_scratch_.data() + pad, need - pad));
  if (got != need - pad) return false;
  capture_pad_ -= pad;
  if (capture_resampler_) {
    auto made = capture_resampler_->process(std::span<const float>(capture_scratch_.data(), need), out);
    return made && *made == kFrame;
  }
  std::copy_n(capture_scratch_.begin(), kFrame, out.begin());
  return true;
}

AudioEngine::CaptureBacklog AudioEngine::capture_backlog() {
  CaptureBacklog backlog;
  if (!io_ || stream_state_ != StreamState::MicOpen || io_->input_rate == 0) return backlog;
  const StreamStats& stats = *io_->stats;
  const std::uint64_t per = (io_->input_rate + 49) / 50;  // one 20 ms frame at the device rate
  const std::uint64_t dropped = stats.input_dropped.load(std::memory_order_relaxed);
  const bool overflowed = dropped > capture_dropped_seen_;
  std::uint64_t lost = dropped - capture_dropped_seen_;
  capture_dropped_seen_ = dropped;

  // The sound server hands over at most a few hundred frames at a time, so a stall's burst does not
  // raise this much; a device with large periods does.
  capture_delivery_most_ =
      std::max<std::size_t>(capture_delivery_most_, stats.input_last_frames.load(std::memory_order_relaxed));
  const std::size_t need = capture_need();
  // A delivery, or a pass of the owner one frame late, leaves up to `usual` frames. The frame before
  // the newest of a larger backlog is already more than a frame late, and a second late frame within a
  // second makes the far end hold a deeper buffer for seconds.
  const std::size_t usual = std::max<std::size_t>(2, (capture_delivery_most_ + need - 1) / need);

  // The count before the time: a delivery in between then makes the lag look larger, never smaller.
  // The clock runs on when the samples were taken, not when they came: samples a stall held back
  // keep their time and are not counted missing, while samples never delivered leave their time
  // without samples.
  const std::uint64_t delivered = stats.input_frames.load(std::memory_order_relaxed);
  // When the latest delivery came before when its newest sample was taken (the callbacks store them
  // the other way round): a delivery in between makes it look earlier, never late.
  const std::int64_t came = stats.input_last_ns.load(std::memory_order_relaxed);
  const std::int64_t at = stats.input_taken_ns.load(std::memory_order_relaxed);
  const bool late = came != 0 && at != 0 && delivery_late(came, at, per);
  const bool suspect = at != 0 && observe_mic_clock(delivered, at, per, lost, backlog);
  backlog.lost = lost / per + pad_capture(lost % per, per);
  const std::size_t waiting = (io_->capture.occupied_len() + capture_pad_) / need;
  backlog.stale = overflowed || suspect || late ? waiting : waiting > usual ? waiting - (usual - 1) : 0;
  return backlog;
}

bool AudioEngine::delivery_late(std::int64_t came, std::int64_t at, std::uint64_t per) {
  // The band the clock gives a shortfall: a frame and the device's largest delivery.
  const auto slack =
      at_least_zero(static_cast<std::int64_t>((per + capture_delivery_most_) * 1'000'000'000ull / io_->input_rate));
  return late_delivery_.observe(instant_of(came), at_least_zero(came - at), slack);
}

bool AudioEngine::observe_mic_clock(std::uint64_t delivered, std::int64_t at, std::uint64_t per, std::uint64_t& lost,
                                    CaptureBacklog& backlog) {
  const auto seen = mic_clock_.observe(delivered, instant_of(at), capture_delivery_most_);
  backlog.missing = seen.missing + pad_capture(seen.part, per);
  if (seen.missing != 0 || seen.part != 0) {
    log::info(kTarget, "microphone behind its clock",
              {{"frames", seen.missing}, {"samples", seen.part}, {"total", mic_clock_.missing()}});
  }
  if (seen.surplus != 0) {
    // The zero samples not yet taken and then the oldest samples waiting are what the silent frames
    // already stood in for. Those the ring had no room for are counted among the lost ones already:
    // they need no second number.
    const std::uint64_t unpadded = std::min(capture_pad_, seen.surplus);
    capture_pad_ -= unpadded;
    backlog.surplus = leave_out_capture(seen.surplus - unpadded);
    const std::uint64_t unlost = std::min(lost, seen.surplus - unpadded - backlog.surplus);
    lost -= unlost;
    log::info(kTarget, "microphone caught up with its clock",
              {{"samples", seen.surplus}, {"left_out", backlog.surplus}, {"lost_instead", unlost}});
  }
  return seen.suspect;
}

std::uint64_t AudioEngine::pad_capture(std::uint64_t samples, std::uint64_t per) {
  capture_pad_ += samples;
  const std::uint64_t frames = capture_pad_ / per;
  capture_pad_ %= per;
  return frames;
}

std::uint64_t AudioEngine::leave_out_capture(std::uint64_t samples) {
  std::uint64_t left = 0;
  while (left < samples) {
    const std::size_t n = std::min<std::uint64_t>(samples - left, capture_scratch_.size());
    const std::size_t got = io_->capture.pop_slice(std::span<float>(capture_scratch_.data(), n));
    left += got;
    if (got < n) break;
  }
  return left;
}

std::optional<std::chrono::nanoseconds> AudioEngine::capture_due_in() const {
  if (!io_ || stream_state_ != StreamState::MicOpen || io_->input_rate == 0) return std::nullopt;
  const StreamStats& stats = *io_->stats;
  const std::int64_t last = stats.input_last_ns.load(std::memory_order_relaxed);
  const std::uint64_t per = stats.input_last_frames.load(std::memory_order_relaxed);
  if (last == 0 || per == 0) return std::nullopt;
  const std::size_t queued = io_->capture.occupied_len() + capture_pad_;
  const std::size_t need = capture_need();
  if (queued >= need) return std::chrono::nanoseconds(0);
  const auto period = static_cast<std::int64_t>(per * 1'000'000'000ull / io_->input_rate);
  const auto deliveries = static_cast<std::int64_t>((need - queued + per - 1) / per);
  const std::int64_t due = last + deliveries * period - stats.now_ns();
  if (due < -period) return std::nullopt;
  return std::chrono::nanoseconds(std::max<std::int64_t>(due, 0));
}

std::size_t AudioEngine::playback_limit() const {
  if (!io_) return 0;
  const std::size_t cb = io_->stats->output_last_frames.load(std::memory_order_relaxed);
  const std::size_t chunk = playback_scratch_.size();
  const std::size_t cap = io_->playback.capacity();
  const std::size_t f = (static_cast<std::size_t>(io_->output_rate) + 49) / 50;
  return std::min(cap, std::max({3 * f, chunk + cb, chunk + std::min(cap / 2, std::max(cb, f))}));
}

double AudioEngine::resample_delay_ms() const {
  if (!io_) return 0.0;
  return (capture_resampler_ ? capture_resampler_->delay_ms() : 0.0) +
         (playback_resampler_ ? playback_resampler_->delay_ms() : 0.0);
}

bool AudioEngine::play_frame(std::span<const float> frame) {
  if (!io_ || frame.size() < kFrame) return false;
  std::size_t n = kFrame;
  if (playback_resampler_) {
    auto made = playback_resampler_->process(frame.first(kFrame), playback_scratch_);
    n = made ? *made : 0;
  } else {
    std::copy_n(frame.begin(), kFrame, playback_scratch_.begin());
  }
  // The low point: just before a frame is added. A backlog is cut into this frame's head, while it is
  // quiet if possible.
  const std::size_t queued = io_->playback.occupied_len();
  float peak = 0.0f;
  for (std::size_t i = 0; i < kFrame; ++i) peak = std::max(peak, std::abs(frame[i]));
  const std::size_t skip = playback_backlog_.observe(queued, peak < kQuietPeak, n);
  if (queued + n - skip > playback_limit()) return false;
  return io_->playback.push_slice(std::span<const float>(playback_scratch_.data() + skip, n - skip)) == n - skip;
}

std::optional<std::string_view> AudioEngine::input_name() const {
  if (!io_ || stream_state_ != StreamState::MicOpen) return std::nullopt;
  return std::string_view(io_->input_name);
}

std::optional<std::uint32_t> AudioEngine::input_rate() const {
  if (!io_ || stream_state_ != StreamState::MicOpen) return std::nullopt;
  return io_->input_rate;
}

}  // namespace dovrin::audio
