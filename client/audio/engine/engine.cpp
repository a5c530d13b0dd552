/*
 * Opens the audio streams through one of two backends and moves 48 kHz frames between the owner
 * and the streams' rings. A changed choice or microphone wish drops the old streams, then `reopen`
 * picks the backend and hands the result to `install`, which replaces all per-open state at once.
 * Captured samples go from the ring through an optional converter, with zero samples put in front
 * to keep them on the microphone's clock; the owner calls `capture_backlog` before taking frames
 * so that this padding and the loss counts are current. Played frames take the opposite path,
 * trimmed or refused when too much is queued.
 */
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
  // Set before `install`, which takes over the new input ids only in the MicOpen state.
  engine.stream_state_ = StreamState::MicOpen;
  TRY(engine.install(std::move(io)));
  return engine;
}

std::expected<AudioEngine, AudioError> AudioEngine::with_choice(DeviceChoice choice, std::shared_ptr<DeviceLayer> layer,
                                                                const rt::Clock& clock) {
  // The backend is made first because the next line moves `layer` away.
  auto echo = make_voice_processing(layer, clock);
  return with_choice(std::move(choice), std::move(layer), std::move(echo), clock);
}

// Follows the same order of tests as `open_full` without opening anything, so an output-only
// engine reports what a full open would try. It cannot foresee a failing unit and answers On as
// long as the unit has not been given up.
EchoStatus AudioEngine::echo_status_without_open() const {
  if (!choice_.aec) return EchoStatus::NotWanted;
  if (choice_.input || choice_.output) return EchoStatus::DeviceNamed;
  if (!vpio_given_up_ && echo_backend_) return EchoStatus::On;
  return EchoStatus::Unavailable;
}

// The echo backend is tried only with default devices, since naming either device leads to the
// plain streams. `echo_status_` is set before each open and so is changed even when the open
// fails.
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
    // A failed open warns once but does not give the unit up, so the next full open tries it
    // again.
    if (!echo_unavailable_warned_) {
      echo_unavailable_warned_ = true;
      log::warn(kTarget,
                fmt::format("echo cancellation unavailable, using the devices without it: {}", io.error().message()));
    }
    echo_status_ = EchoStatus::Unavailable;
    return plain_->open(choice_);
  }
  echo_status_ = EchoStatus::Unavailable;
  // Logged only where there is no echo backend at all; a unit that was given up passes here
  // silently.
  if (!vpio_given_up_ && !echo_unavailable_warned_) {
    echo_unavailable_warned_ = true;
    log::info(kTarget, "echo cancellation is not available on this platform");
  }
  return plain_->open(choice_);
}

// `stream_state_` is set before `install` on each path because `install` reads it. An engine that
// wants the microphone but gets only the output still answers success, with the state MicFailed.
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
    // The microphone's error is kept because it is the one answered if the output fails to open
    // too.
    AudioError error = std::move(io.error());
    stream_state_ = StreamState::MicFailed;
    // Stops at the maximum, since wrapping to 0 would look like no failure at all.
    if (mic_failures_ != UINT32_MAX) ++mic_failures_;
    // `open_full` left the status of its failed attempt; with only the output open it has to say
    // what would be used instead.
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

// Both converters are made before any member is touched, so a failure here leaves `open_`, `ids_`
// and the watch as they were and closes the new streams as `io` goes out of scope.
std::expected<void, AudioError> AudioEngine::install(AudioIo io) {
  std::optional<Resampler> capture;
  std::optional<Resampler> playback;
  if (io.input_rate != kRate) {
    // The output size is fixed so that each call yields exactly one 960-sample frame; the input it
    // needs may therefore differ from call to call, which is why `capture_need` asks the
    // converter. Playback fixes the input size instead.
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

  Open fresh;
  // Sized for the largest conversion up front, so that `capture_frame` and `play_frame` need not
  // allocate.
  fresh.capture_scratch.assign(capture ? capture->input_frames_max() : kFrame, 0.0f);
  fresh.playback_scratch.assign(playback ? playback->output_frames_max() : kFrame, 0.0f);
  fresh.capture_resampler = std::move(capture);
  fresh.playback_resampler = std::move(playback);
  // The playback ring keeps 5 ms in hand against a late pass of the loop, which would otherwise cost
  // an underrun. (The capture ring needs no such rule: its owner takes every whole frame on each pass,
  // so what stays there is less than a frame still being completed, not a backlog.)
  fresh.playback_backlog = Backlog(kBacklogWindow, (static_cast<std::size_t>(io.output_rate) + 199) / 200);
  fresh.mic_clock.reset(io.input_rate);
  // The stats receive only a pointer, so the clock must outlive the streams.
  io.stats->clock.store(clock_, std::memory_order_release);

  DeviceIds ids = io.ids;
  // Without an open microphone the last known input id and rate are kept, so that the watch goes
  // on comparing against the input that was last in use or tried.
  if (stream_state_ != StreamState::MicOpen) {
    ids.input = ids_.input;
    ids.input_rate = ids_.input_rate;
  }
  watch_.reopened(ids);
  ids_ = std::move(ids);

  fresh.io.emplace(std::move(io));
  // Replacing the whole struct also clears the zero samples due, the loss counts, the
  // late-delivery history and the last bypass request, none of which apply to new streams.
  open_ = std::move(fresh);
  // Must follow the assignment, as it looks for the unit in `open_`. With no earlier request
  // recorded, the one-second wait does not hold back the first one.
  apply_echo_pause();
  return {};
}

void AudioEngine::drop_io() { open_.io.reset(); }

// Restarts what is reported once per open. `peak_since_check_` is left alone because
// `take_peaks_since_check` resets it on its own schedule.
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
  // The choice is stored before the open and stays stored if that fails, so later attempts use the
  // new devices.
  choice_ = choice;
  vpio_stalls_ = 0;
  mic_failures_ = 0;
  // A new choice gives the echo unit a fresh start, with its stall count cleared above. This has
  // to precede `reopen`, where `open_full` reads the flag.
  vpio_given_up_ = false;
  missing_warned_ = false;
  last_listing_.reset();
  // The old streams are closed before the new ones open, so the two never hold a device at the
  // same time.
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
  // After a failed microphone only the output is open, which is just what is wanted now. Changing
  // the state is enough and spares an interruption of playback; the answer is false because
  // nothing was reopened.
  if (!wanted && stream_state_ == StreamState::MicFailed && open_.io) {
    stream_state_ = StreamState::MicClosed;
    return false;
  }
  return reopen_after(clock_->now(), "reopening the audio devices failed, retrying every second: {}");
}

// `warning` is a format string known only at run time and needs one placeholder, for the error
// message.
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

// Only records the wish; the unit changes when `apply_echo_pause` next runs.
void AudioEngine::set_echo_pause(bool paused) {
  if (paused == echo_pause_) return;
  echo_pause_ = paused;
  bypass_refused_warned_ = false;
}

void AudioEngine::apply_echo_pause() {
  if (!open_.io) return;
  // Plain streams are not an `EchoUnit`, so the cast gives null and there is nothing to bypass.
  auto* unit = dynamic_cast<EchoUnit*>(open_.io->streams.get());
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
      // While the state is pending, the value read back counts only if this open has not yet asked
      // for anything. After a request the code goes on to the throttled retry until the unit
      // reports a settled state.
      if (!open_.last_bypass_request && unit->bypass_read_back() == wish) {
        bypass_refused_warned_ = false;
        return;
      }
      break;
  }
  const rt::Instant now = clock_->now();
  // The same wish is repeated at most once a second, while the opposite wish goes out at once.
  if (open_.last_bypass_request && open_.last_bypass_request->first == wish &&
      now - open_.last_bypass_request->second < 1s)
    return;
  unit->request_bypass(wish);
  open_.last_bypass_request = std::pair{wish, now};
  if (!wish) open_.echo_resumed_at = now;
}

std::size_t AudioEngine::capture_need() const {
  return open_.capture_resampler ? open_.capture_resampler->input_frames_next() : kFrame;
}

// Zero samples due go in front of the ring's samples: with 960 needed and 100 due, 860 must be
// waiting. The test comes before anything is taken, so a false answer for too few samples leaves
// both ring and padding unchanged for the next call.
bool AudioEngine::capture_frame(std::span<float> out) {
  if (!open_.io || out.size() < kFrame) return false;
  const std::size_t need = capture_need();
  // Zeros beyond what this frame needs stay due for the next one.
  const std::size_t pad = std::min<std::uint64_t>(open_.capture_pad, need);
  if (open_.io->capture.occupied_len() + pad < need) return false;
  std::fill_n(open_.capture_scratch.begin(), pad, 0.0f);
  const std::size_t got = open_.io->capture.pop_slice(std::span<float>(open_.capture_scratch.data() + pad, need - pad));
  if (got != need - pad) return false;
  open_.capture_pad -= pad;
  if (open_.capture_resampler) {
    auto made = open_.capture_resampler->process(std::span<const float>(open_.capture_scratch.data(), need), out);
    return made && *made == kFrame;
  }
  std::copy_n(open_.capture_scratch.begin(), kFrame, out.begin());
  return true;
}

AudioEngine::CaptureBacklog AudioEngine::capture_backlog() {
  CaptureBacklog backlog;
  if (!open_.io || stream_state_ != StreamState::MicOpen || open_.io->input_rate == 0) return backlog;
  const StreamStats& stats = *open_.io->stats;
  const std::uint64_t per = (open_.io->input_rate + 49) / 50;  // one 20 ms frame at the device rate
  const std::uint64_t dropped = stats.input_dropped.load(std::memory_order_relaxed);
  const bool overflowed = dropped > open_.capture_dropped_seen;
  // The stats count drops cumulatively, so the loss since the last call is the difference from the
  // value seen then.
  std::uint64_t lost = dropped - open_.capture_dropped_seen;
  open_.capture_dropped_seen = dropped;

  // The sound server hands over at most a few hundred frames at a time, so a stall's burst does not
  // raise this much; a device with large periods does.
  open_.capture_delivery_most =
      std::max<std::size_t>(open_.capture_delivery_most, stats.input_last_frames.load(std::memory_order_relaxed));
  const std::size_t need = capture_need();
  // A delivery, or a pass of the owner one frame late, leaves up to `usual` frames. The frame before
  // the newest of a larger backlog is already more than a frame late, and a second late frame within a
  // second makes the far end hold a deeper buffer for seconds.
  const std::size_t usual = std::max<std::size_t>(2, (open_.capture_delivery_most + need - 1) / need);

  // The count before the time: a delivery in between then makes the lag look larger, never smaller.
  // The clock runs on when the samples were taken, not when they came: samples a stall held back
  // keep their time and are not counted missing, while samples never delivered leave their time
  // without samples.
  const std::uint64_t delivered = stats.input_frames.load(std::memory_order_relaxed);
  // When the latest delivery came before when its newest sample was taken (the callbacks store them
  // the other way round): a delivery in between makes it look earlier, never late.
  const std::int64_t came = stats.input_last_ns.load(std::memory_order_relaxed);
  const std::int64_t at = stats.input_taken_ns.load(std::memory_order_relaxed);
  // A time of 0 means that nothing has been delivered yet, so neither check can judge.
  const bool late = came != 0 && at != 0 && delivery_late(came, at, per);
  // Has to run before `lost` is split below, as it may lower it, and before the waiting frames are
  // counted, as it may take samples from the ring.
  const bool suspect = at != 0 && observe_mic_clock(delivered, at, per, lost, backlog);
  // Whole frames are numbered at once and the rest joins the padding. With `per` 960, 1000 lost
  // and 950 already due: 1 frame, then 950 + 40 = 990 gives a second and leaves 30 due.
  backlog.lost = lost / per + pad_capture(lost % per, per);
  const std::size_t waiting = (open_.io->capture.occupied_len() + open_.capture_pad) / need;
  // With 960 needed and deliveries of 480, `usual` is 2, so four waiting frames give 3 stale ones.
  // Deliveries of 4800 make it 5, and seven waiting also give 3.
  backlog.stale = overflowed || suspect || late ? waiting : waiting > usual ? waiting - (usual - 1) : 0;
  return backlog;
}

// The slack is a time worked out from samples: at 48000, a 960-sample frame plus a largest
// delivery of 480 allows 30 ms. A negative age counts as 0.
bool AudioEngine::delivery_late(std::int64_t came, std::int64_t at, std::uint64_t per) {
  // The band the clock gives a shortfall: a frame and the device's largest delivery.
  const auto slack = at_least_zero(
      static_cast<std::int64_t>((per + open_.capture_delivery_most) * 1'000'000'000ull / open_.io->input_rate));
  return open_.late_delivery.observe(instant_of(came), at_least_zero(came - at), slack);
}

bool AudioEngine::observe_mic_clock(std::uint64_t delivered, std::int64_t at, std::uint64_t per, std::uint64_t& lost,
                                    CaptureBacklog& backlog) {
  const auto seen = open_.mic_clock.observe(delivered, instant_of(at), open_.capture_delivery_most);
  backlog.missing = seen.missing + pad_capture(seen.part, per);
  if (seen.missing != 0 || seen.part != 0) {
    log::info(kTarget, "microphone behind its clock",
              {{"frames", seen.missing}, {"samples", seen.part}, {"total", open_.mic_clock.missing()}});
  }
  if (seen.surplus != 0) {
    // The zero samples not yet taken and then the oldest samples waiting are what the silent frames
    // already stood in for. Those the ring had no room for are counted among the lost ones already:
    // they need no second number.
    const std::uint64_t unpadded = std::min(open_.capture_pad, seen.surplus);
    // A surplus is settled in order against zeros not yet taken, samples in the ring, then lost
    // samples. For a surplus of 500 with 200 zeros due, 250 samples waiting and 100 lost: 200
    // zeros are cancelled, 250 samples left out, and `lost` falls by the remaining 50.
    open_.capture_pad -= unpadded;
    backlog.surplus = leave_out_capture(seen.surplus - unpadded);
    const std::uint64_t unlost = std::min(lost, seen.surplus - unpadded - backlog.surplus);
    lost -= unlost;
    log::info(kTarget, "microphone caught up with its clock",
              {{"samples", seen.surplus}, {"left_out", backlog.surplus}, {"lost_instead", unlost}});
  }
  return seen.suspect;
}

// Keeps `capture_pad` below one frame by turning each full `per` of zeros into a frame for the
// owner to number.
std::uint64_t AudioEngine::pad_capture(std::uint64_t samples, std::uint64_t per) {
  open_.capture_pad += samples;
  const std::uint64_t frames = open_.capture_pad / per;
  open_.capture_pad %= per;
  return frames;
}

// The scratch buffer serves as a bin, emptied into in pieces no larger than itself. A short pop
// means the ring has run out, so the answer may be less than asked.
std::uint64_t AudioEngine::leave_out_capture(std::uint64_t samples) {
  std::uint64_t left = 0;
  while (left < samples) {
    const std::size_t n = std::min<std::uint64_t>(samples - left, open_.capture_scratch.size());
    const std::size_t got = open_.io->capture.pop_slice(std::span<float>(open_.capture_scratch.data(), n));
    left += got;
    if (got < n) break;
  }
  return left;
}

std::optional<std::chrono::nanoseconds> AudioEngine::capture_due_in() const {
  if (!open_.io || stream_state_ != StreamState::MicOpen || open_.io->input_rate == 0) return std::nullopt;
  const StreamStats& stats = *open_.io->stats;
  const std::int64_t last = stats.input_last_ns.load(std::memory_order_relaxed);
  const std::uint64_t per = stats.input_last_frames.load(std::memory_order_relaxed);
  if (last == 0 || per == 0) return std::nullopt;
  const std::size_t queued = open_.io->capture.occupied_len() + open_.capture_pad;
  const std::size_t need = capture_need();
  if (queued >= need) return std::chrono::nanoseconds(0);
  const auto period = static_cast<std::int64_t>(per * 1'000'000'000ull / open_.io->input_rate);
  // Rounded up to whole deliveries: with 960 needed, 100 queued and deliveries of 480 at 48000,
  // 860 missing samples take two, so the frame is due 20 ms after the last delivery.
  const auto deliveries = static_cast<std::int64_t>((need - queued + per - 1) / per);
  const std::int64_t due = last + deliveries * period - stats.now_ns();
  if (due < -period) return std::nullopt;
  return std::chrono::nanoseconds(std::max<std::int64_t>(due, 0));
}

// The last term leaves room for one more chunk on top of the level at which `render_cb` ends its
// refill; a lower limit could refuse frames while the callback still waits for them. At 48000 with
// a chunk of 960, callbacks of 480 and a capacity of 9600, the three terms are 2880, 1440 and
// 1920, so the limit is 2880.
std::size_t AudioEngine::playback_limit() const {
  if (!open_.io) return 0;
  const std::size_t cb = open_.io->stats->output_last_frames.load(std::memory_order_relaxed);
  const std::size_t chunk = open_.playback_scratch.size();
  const std::size_t cap = open_.io->playback.capacity();
  const std::size_t f = (static_cast<std::size_t>(open_.io->output_rate) + 49) / 50;
  return std::min(cap, std::max({3 * f, chunk + cb, chunk + std::min(cap / 2, std::max(cb, f))}));
}

double AudioEngine::resample_delay_ms() const {
  if (!open_.io) return 0.0;
  return (open_.capture_resampler ? open_.capture_resampler->delay_ms() : 0.0) +
         (open_.playback_resampler ? open_.playback_resampler->delay_ms() : 0.0);
}

bool AudioEngine::play_frame(std::span<const float> frame) {
  if (!open_.io || frame.size() < kFrame) return false;
  std::size_t n = kFrame;
  if (open_.playback_resampler) {
    auto made = open_.playback_resampler->process(frame.first(kFrame), open_.playback_scratch);
    n = made ? *made : 0;
  } else {
    std::copy_n(frame.begin(), kFrame, open_.playback_scratch.begin());
  }
  // The low point: just before a frame is added. A backlog is cut into this frame's head, while it is
  // quiet if possible.
  const std::size_t queued = open_.io->playback.occupied_len();
  float peak = 0.0f;
  for (std::size_t i = 0; i < kFrame; ++i) peak = std::max(peak, std::abs(frame[i]));
  // Runs before the limit test, so refused frames count as low points too. `queued` is in device
  // samples, whereas quietness is judged on the 48 kHz frame before conversion.
  const std::size_t skip = open_.playback_backlog.observe(queued, peak < kQuietPeak, n);
  // The frame is refused whole rather than queued in part. Any converter has already taken it in
  // by now, so offering the same frame again would feed it twice.
  if (queued + n - skip > playback_limit()) return false;
  return open_.io->playback.push_slice(std::span<const float>(open_.playback_scratch.data() + skip, n - skip)) ==
         n - skip;
}

std::optional<std::string_view> AudioEngine::input_name() const {
  if (!open_.io || stream_state_ != StreamState::MicOpen) return std::nullopt;
  // The view points into the open streams' own string and is valid only until they are dropped or
  // replaced.
  return std::string_view(open_.io->input_name);
}

std::optional<std::uint32_t> AudioEngine::input_rate() const {
  if (!open_.io || stream_state_ != StreamState::MicOpen) return std::nullopt;
  return open_.io->input_rate;
}

}  // namespace dovrin::audio
