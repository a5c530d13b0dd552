#pragma once
// The audio engine of one voice session (or of the voice test): it opens the devices through a backend
// (the echo-cancelling one when wanted and possible, else the plain streams), converts between the
// device rates and 48 kHz, and offers a fixed frame contract: `capture_frame` yields exactly one
// 960-sample 48 kHz mono frame or nothing, `play_frame` takes exactly one. It follows the owner's
// wishes (device choice, microphone, echo pause), falls back to playing only when the microphone cannot
// be opened, and `maybe_rebuild` watches the devices and rebuilds the streams when they change.
//
// Owned and used by one thread. `capture_frame` and `play_frame` never allocate.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/audio/devices/devices.h"
#include "client/audio/devices/io.h"
#include "client/audio/errors.h"
#include "client/audio/engine/resampler.h"
#include "client/audio/devices/watch.h"
#include "client/audio/backlog/backlog.h"
#include "client/audio/engine/late_delivery.h"
#include "client/audio/engine/mic_clock.h"
#include "runtime/clock.h"

namespace dovrin::audio {

enum class StreamState : std::uint8_t {
  MicClosed = 0,  // only the output is open (also before the first open)
  MicOpen = 1,    // microphone and speaker are open
  MicFailed = 2,  // the microphone could not be opened: output only, retried now and then
};

enum class EchoStatus : std::uint8_t {
  NotWanted = 0,    // the choice does not ask for echo cancellation
  DeviceNamed = 1,  // wanted, but a device is named: plain streams
  On = 2,           // the echo-cancelling unit is in use (or would be, while only the output is open)
  Unavailable = 3,  // wanted with default devices, but the unit failed, was given up or does not exist
};

class AudioEngine {
 public:
  static constexpr std::size_t kFrame = 960;
  static constexpr std::uint32_t kRate = 48000;
  // Low points the playback ring's backlog is judged over: half a second of frames.
  static constexpr std::size_t kBacklogWindow = 25;
  // Below this peak a frame is silence enough to cut the playback queue's backlog into (-40 dBFS).
  static constexpr float kQuietPeak = 0.01f;

  // An engine with nothing open. `echo` may be absent (no echo-cancelling backend on this platform).
  static AudioEngine closed(DeviceChoice choice, bool mic_wanted, std::unique_ptr<AudioBackend> plain,
                            std::unique_ptr<AudioBackend> echo, const rt::Clock& clock = rt::system_clock());

  // The voice test's engine: lists the devices, opens both directions (no playing-only fallback).
  static std::expected<AudioEngine, AudioError> with_choice(DeviceChoice choice, std::shared_ptr<DeviceLayer> layer,
                                                            std::unique_ptr<AudioBackend> echo,
                                                            const rt::Clock& clock = rt::system_clock());
  // The same with this platform's echo-cancelling backend (the voice-processing unit on `layer`).
  static std::expected<AudioEngine, AudioError> with_choice(DeviceChoice choice, std::shared_ptr<DeviceLayer> layer,
                                                            const rt::Clock& clock = rt::system_clock());

  AudioEngine(AudioEngine&&) noexcept;
  AudioEngine& operator=(AudioEngine&&) noexcept;
  ~AudioEngine();

  // Chooses the backend for a full open and sets the echo status; answers the opened streams.
  std::expected<AudioIo, AudioError> open_full();
  // Opens according to the microphone wish, falling back to the output alone when the microphone
  // fails. The caller has dropped the old streams.
  std::expected<void, AudioError> reopen();
  // Takes freshly opened streams: builds the converters and scratch buffers, tells the watch.
  std::expected<void, AudioError> install(AudioIo io);

  // A new device choice: true when it differed and the streams were reopened successfully.
  bool set_choice(const DeviceChoice& choice);
  // A new microphone wish: true when it changed and the streams were reopened successfully.
  bool set_capture(bool wanted);
  // The owner's wish to bypass echo cancellation now; clears the refused-bypass warning when it changes.
  void set_echo_pause(bool paused);
  // Brings the unit's bypass in line with the echo pause; a no-op without an echo-cancelling unit.
  void apply_echo_pause();

  // One 48 kHz frame from the microphone into `out` (960 samples): true when `out` holds a new frame.
  bool capture_frame(std::span<float> out);
  // One 48 kHz frame (960 samples) for the speaker: true when all of it was queued.
  bool play_frame(std::span<const float> frame);

  // What a stall of the microphone's path left behind, in 48 kHz frames.
  struct CaptureBacklog {
    std::size_t stale = 0;      // the oldest of the frames waiting now that a stall held back
    std::uint64_t lost = 0;     // whole frames of samples lost for want of room in the ring since the last call
    std::uint64_t missing = 0;  // whole frames the device never delivered (`MicClock`) since the last call
    std::uint64_t surplus = 0;  // device samples left out: they came after they were counted missing
  };
  // Called before the owner takes frames, so that it can keep its frame numbers on the microphone's
  // clock and not send audio that comes too late: a far end sees a gap it conceals, where a run of late
  // frames would make it hold a deeper buffer for seconds. A ring that overflowed since the last call
  // holds only audio older than the loss: all its whole frames are stale. So are they while a shortfall
  // of the device's deliveries awaits its confirmation (`MicClock`), and while the device's latest
  // delivery came late against its usual age (`LateDelivery`: what a stalled sound server held
  // back). Otherwise more than two frames
  // waiting (or more than the microphone's largest delivery completes, when its deliveries are larger)
  // are a backlog, and all but the newest frame (all but a delivery's worth less a frame) are stale.
  // The owner numbers `lost` and `missing` frames as silent ones before the next frame it takes. What
  // was lost or never delivered beyond whole frames is made up with as many zero samples in front of
  // the next samples taken, so that every later frame starts where the clock says it does; the frames
  // `stale` counts include them. Takes nothing from the ring but the samples counted missing that the
  // device delivered after all (late, once a sound server runs again): the silent frames (or the zero
  // samples not yet taken) stood in for them.
  CaptureBacklog capture_backlog();
  // Frames the device never delivered since the streams were opened.
  std::uint64_t capture_missing() const { return open_.mic_clock.missing(); }

  // The health check on the owner's loop: logs the first callbacks and the 2 s report, watches the
  // devices, retries a failed microphone and rebuilds the streams. True when the streams were reopened
  // successfully during this call.
  bool maybe_rebuild(rt::Instant now);

  // The open input's name and rate, only while the microphone is open.
  std::optional<std::string_view> input_name() const;
  std::optional<std::uint32_t> input_rate() const;

  StreamState stream_state() const { return stream_state_; }
  EchoStatus echo_status() const { return echo_status_; }
  std::uint64_t rebuilds() const { return rebuilds_; }
  const DeviceIds& ids() const { return ids_; }
  const DeviceChoice& choice() const { return choice_; }
  bool mic_wanted() const { return mic_wanted_; }
  bool echo_pause() const { return echo_pause_; }
  std::optional<rt::Instant> echo_resumed_at() const { return open_.echo_resumed_at; }
  std::uint32_t mic_failures() const { return mic_failures_; }
  std::uint32_t vpio_stalls() const { return vpio_stalls_; }
  bool vpio_given_up() const { return vpio_given_up_; }
  // The open streams (absent after a failed reopen).
  const AudioIo* io() const { return open_.io ? &*open_.io : nullptr; }
  const DeviceWatch& watch() const { return watch_; }
  // The largest input and output peaks seen since the last call (raised by `maybe_rebuild`); resets them.
  std::array<float, 2> take_peaks_since_check() { return std::exchange(peak_since_check_, {0.0f, 0.0f}); }
  // The playback limit of `play_frame` for the open streams, in device-rate samples (0 when closed).
  std::size_t playback_limit() const;
  // Latency of the capture and playback converters together, in ms (a side without one adds 0).
  double resample_delay_ms() const;
  // Input samples the next `capture_frame` needs (960 without a converter).
  std::size_t capture_need() const;
  // How long until the capture ring should hold the next frame, judged from the microphone's latest
  // delivery (its time and size) on the steady clock: 0 when it does already. None before the first
  // delivery, without an open microphone, and when the device is more than a delivery late (it may
  // have stopped; the caller then looks now and then instead).
  std::optional<std::chrono::nanoseconds> capture_due_in() const;
  // The playback ring's backlog since the last open: what a stall left queued, dropped once seen.
  const Backlog& playback_backlog() const { return open_.playback_backlog; }

 private:
  AudioEngine(DeviceChoice choice, bool mic_wanted, std::unique_ptr<AudioBackend> plain,
              std::unique_ptr<AudioBackend> echo, const rt::Clock& clock);

  EchoStatus echo_status_without_open() const;
  void drop_io();
  void reset_per_open(rt::Instant now);
  void take_peaks();
  // Pops up to `samples` of the oldest captured samples unused; answers how many.
  std::uint64_t leave_out_capture(std::uint64_t samples);
  // Whether the latest delivery, which came at `came` with its newest sample taken at `at` (ns), came
  // late for its time; `per` is a frame at the device rate.
  bool delivery_late(std::int64_t came, std::int64_t at, std::uint64_t per);
  // One look of the microphone's clock at `delivered` samples, the newest taken at `at` (ns): fills
  // `backlog`'s missing and surplus, takes from `lost` what came after all; answers whether a
  // shortfall is suspected.
  bool observe_mic_clock(std::uint64_t delivered, std::int64_t at, std::uint64_t per, std::uint64_t& lost,
                         CaptureBacklog& backlog);
  // Adds `samples` to the zero samples due, carrying whole frames of them out as frames to number.
  std::uint64_t pad_capture(std::uint64_t samples, std::uint64_t per);
  void report_health(rt::Instant now);
  void check_devices(rt::Instant now);
  bool stalled(rt::Instant now);
  bool reopen_after(rt::Instant now, std::string_view warning);

  // What the periodic check sees of the open streams against the devices it should have open.
  struct Change {
    bool failing = false;  // no streams, a stream error, or the echo unit stalled
    DeviceIds open;        // the ids of the streams open
    std::string reason;    // for the logs
  };
  // Whether a failed microphone is due to be tried again: its device changed, or its wait is over.
  bool mic_retry_due(rt::Instant now);
  Change current_change(rt::Instant now);
  // The device watch's verdict on `change`, logged; true when the streams are to be rebuilt now.
  bool watch_allows_rebuild(rt::Instant now, const Change& change);
  // Drops the open streams and opens them again; true when they opened.
  bool rebuild(rt::Instant now, const std::string& reason);

  const rt::Clock* clock_;
  DeviceChoice choice_;
  std::unique_ptr<AudioBackend> plain_;
  std::unique_ptr<AudioBackend> echo_backend_;

  // One open of the streams: what `install` makes fresh each time it takes new streams. A failed
  // reopen drops only `io` and leaves the rest as the last open left it.
  struct Open {
    std::optional<AudioIo> io;  // absent after a failed reopen
    std::optional<Resampler> capture_resampler;
    std::optional<Resampler> playback_resampler;
    std::vector<float> capture_scratch;
    std::vector<float> playback_scratch;
    Backlog playback_backlog{kBacklogWindow, 0};
    // The capture side: input samples lost for want of room as last seen, the zero samples due in
    // front of the next samples taken (what was lost or never delivered beyond whole frames, always
    // less than a frame), and the microphone's largest delivery in device frames.
    std::uint64_t capture_dropped_seen = 0;
    std::uint64_t capture_pad = 0;
    std::size_t capture_delivery_most = 0;
    // The microphone's deliveries against the clock, and against their usual age.
    MicClock mic_clock;
    LateDelivery late_delivery;
    // A failed microphone's retry: since when it waits, and the input (id and rate) it waits on.
    std::optional<rt::Instant> mic_retry_since;
    std::optional<std::pair<std::optional<std::string>, std::optional<std::uint32_t>>> mic_retry_input;
    // Stall tracking of the echo-cancelling unit: per direction (input, output) the last seen
    // callback count and when it last changed.
    std::array<std::optional<std::pair<std::uint64_t, rt::Instant>>, 2> stall_seen;
    bool stall_reported = false;
    // The last bypass asked of the unit and when, and when echo cancellation was last resumed.
    std::optional<std::pair<bool, rt::Instant>> last_bypass_request;
    std::optional<rt::Instant> echo_resumed_at;
  };
  Open open_;

  DeviceIds ids_;
  DeviceWatch watch_;
  bool mic_wanted_ = false;
  StreamState stream_state_ = StreamState::MicClosed;
  EchoStatus echo_status_ = EchoStatus::NotWanted;
  bool echo_pause_ = false;
  bool bypass_refused_warned_ = false;
  std::uint64_t rebuilds_ = 0;

  // Health and watch state (reset per open where stated).
  rt::Instant opened_at_;
  std::array<float, 2> peak_since_check_{0.0f, 0.0f};  // input, output
  std::array<float, 2> peak_since_open_{0.0f, 0.0f};
  bool first_input_logged_ = false;
  bool first_output_logged_ = false;
  bool report_done_ = false;
  std::optional<rt::Instant> last_check_;
  std::optional<rt::Instant> last_listing_;
  std::optional<rt::Instant> change_seen_;
  bool settle_logged_ = false;
  bool missing_warned_ = false;
  std::uint32_t mic_failures_ = 0;
  bool mic_fail_warned_ = false;
  bool echo_unavailable_warned_ = false;

  // The echo-cancelling unit's stalls counted towards giving it up, and whether it was given up.
  std::uint32_t vpio_stalls_ = 0;
  bool vpio_given_up_ = false;
};

}  // namespace dovrin::audio
