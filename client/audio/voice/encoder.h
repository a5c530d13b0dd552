#pragma once
// The "encode" thread of a voice session: it takes captured 960-sample frames, each with its record,
// from a lock-free ring, runs noise suppression in hops of 480, measures the processed level, runs the
// voice-activity gate, encodes sent frames with Opus and sends each as one voice datagram, and sends
// keep-alives while it sends nothing. The session loop controls it through a small command queue, reads
// its statistics once a second and plays the monitor ring locally.
//
// The per-frame work lives in `encode::Processor`, which the thread runs and which benchmarks and tests
// can drive directly.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "client/audio/voice/codec.h"
#include "client/audio/errors.h"
#include "client/audio/dsp/levels.h"
#include "client/audio/ns/builds.h"
#include "client/audio/ns/suppressor.h"
#include "client/drop_log.h"
#include "client/net/voice_socket.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/spsc_ring.h"
#include "runtime/thread.h"

namespace dovrin::audio {

namespace encode {

inline constexpr std::size_t kCaptureRing = 10;    // frames: 200 ms
inline constexpr std::size_t kMonitorRing = 4800;  // samples: five frames
inline constexpr std::size_t kCommandQueue = 4;
inline constexpr std::chrono::milliseconds kPark{100};
inline constexpr std::uint8_t kVoiceKind = 0;

// What to do with a frame.
enum class FrameMode : std::uint8_t {
  Silent,   // drop it (the suppressor is primed with silence before the next real frame)
  Send,     // send it
  Monitor,  // only play it back locally
  Gated,    // send it while the voice-activity gate is open
};

// What travels with each frame.
struct Meta {
  FrameMode mode = FrameMode::Silent;
  float threshold_db = 0.0f;  // the voice-activity threshold, used when gated
  std::uint64_t frame_no = 0;
};

// One record of the capture ring: a frame and what to do with it, so that neither can get ahead of
// the other.
struct CapturedFrame {
  std::array<float, codec::kFrameSamples> samples{};
  Meta meta;
};

// A command to the thread.
struct Cmd {
  enum class Kind : std::uint8_t {
    SetMode,  // switch noise suppression to `mode`
    Rebuild,  // build the wanted mode again with a fresh suppressor
  };
  Kind kind = Kind::Rebuild;
  NsMode mode = NsMode::off();

  static Cmd set_mode(NsMode m) { return {Kind::SetMode, m}; }
  static Cmd rebuild() { return {Kind::Rebuild, NsMode::off()}; }
};

// The sequence number of a frame's datagram: the low 16 bits of the frame number.
constexpr std::uint16_t seq_of(std::uint64_t frame_no) { return static_cast<std::uint16_t>(frame_no); }
// The timestamp of a frame's datagram in 48 kHz ticks: the low 32 bits of frame number × 960.
constexpr std::uint32_t ts_of(std::uint64_t frame_no) { return static_cast<std::uint32_t>(frame_no * 960); }

// The media socket as the thread uses it. Implementations are shared with other senders, so both calls
// must be safe to make from this thread while others send.
class DatagramSink {
 public:
  virtual ~DatagramSink() = default;
  // Sends one media datagram (the sink adds the session id); the error's display text on failure.
  virtual std::expected<void, std::string> send(std::uint8_t kind, std::uint16_t seq, std::uint32_t ts,
                                                std::span<const std::uint8_t> payload) = 0;
  // Sends a keep-alive when one is due at `now`: true when sent, false when not due.
  virtual std::expected<bool, std::string> keepalive_if_due(rt::Instant now) = 0;
};

// The session's media socket as a sink.
class SocketSink final : public DatagramSink {
 public:
  explicit SocketSink(std::shared_ptr<net::VoiceSocket> socket) : socket_(std::move(socket)) {}
  std::expected<void, std::string> send(std::uint8_t kind, std::uint16_t seq, std::uint32_t ts,
                                        std::span<const std::uint8_t> payload) override;
  std::expected<bool, std::string> keepalive_if_due(rt::Instant now) override;

 private:
  std::shared_ptr<net::VoiceSocket> socket_;
};

// The voice-activity gate: opens on the second loud frame in a row and closes on the fifteenth quiet
// one (300 ms); outside the gated mode it is fed -100 dB against the threshold last seen gated.
struct Gate {
  static constexpr std::uint32_t kOpenAfter = 2;
  static constexpr std::uint32_t kCloseAfterMs = 300;
  static constexpr std::uint32_t kFrameMs = 20;

  bool open = false;
  std::uint32_t loud = 0;
  std::uint32_t quiet_ms = 0;
  float threshold_db = -45.0f;

  // One frame: mode, its level and its threshold; answers whether the gate is open after it.
  bool step(FrameMode mode, float level_db, float frame_threshold_db);
};

// Wakes a parked thread; an unpark before the park makes the next park return at once.
class Parker {
 public:
  void unpark();
  // Waits until unparked or `timeout` has passed.
  void park(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool token_ = false;
};

// State shared by the handle and the thread.
struct Shared {
  struct Published {
    std::optional<NsMode> mode;  // empty until the first suppressor is installed
    std::uint64_t delay_samples = 0;
  };
  std::mutex mutex;  // guards `published`
  Published published;

  std::atomic<std::uint64_t> frames{0};          // frames processed
  std::atomic<std::uint64_t> not_sent{0};        // processed frames that were not sent
  std::atomic<std::uint64_t> drops{0};           // frames lost at the input (full rings)
  std::atomic<std::uint64_t> send_failures{0};   // failed voice datagrams and keep-alives
  std::atomic<std::uint64_t> ns_time_ns{0};      // suppression time, including priming
  std::atomic<std::uint64_t> ns_frames{0};       // frames that went through the suppressor
  std::atomic<std::uint64_t> encode_time_ns{0};  // Opus encoding time
  std::atomic<std::uint64_t> ns_max_ns{0};       // longest suppression of one frame since the last read
  std::atomic<bool> stop{false};

  Parker parker;
};

// The per-frame work of the thread: suppression, level, gate, Opus and the datagram.
class Processor {
 public:
  Processor(codec::Encoder encoder, std::shared_ptr<DatagramSink> sink, std::shared_ptr<InputLevels> levels,
            std::shared_ptr<Shared> shared, const rt::Clock& clock);

  // Installs a suppressor for `mode`: logs its delay, publishes mode and delay, destroys the old one.
  // A newly installed suppressor is not primed.
  void activate(NsMode mode, SuppressorBox suppressor);

  // Processes one captured frame with its record. Answers true when a datagram was sent.
  bool process(std::span<const float, codec::kFrameSamples> frame, const Meta& meta, rt::SpscProducer<float>* monitor);

  // Sends a keep-alive when one is due; a failure counts and is noted.
  void keepalive();

  const Gate& gate() const { return gate_; }
  const LevelMeter& meter() const { return meter_; }
  bool priming() const { return priming_; }

 private:
  codec::Encoder encoder_;
  std::shared_ptr<DatagramSink> sink_;
  std::shared_ptr<InputLevels> levels_;
  std::shared_ptr<Shared> shared_;
  const rt::Clock* clock_;
  SuppressorBox suppressor_;
  DropLog fail_log_;
  Gate gate_;
  LevelMeter meter_;
  bool priming_ = false;
  std::array<float, codec::kFrameSamples> out_{};
  std::array<float, kNsHop> silence_in_{};
  std::array<float, kNsHop> silence_out_{};
  std::array<std::uint8_t, codec::kMaxPacket> packet_{};
};

// Knobs for tests; the session uses the defaults.
struct Options {
  NsFactory factory;                 // none: ns::build
  const rt::Clock* clock = nullptr;  // none: the real clock; must outlive the thread
};

}  // namespace encode

// A statistics read: the mode and counts since the previous read.
struct EncodeStats {
  std::optional<NsMode> mode;
  double delay_ms = 0.0;
  std::uint64_t frames = 0;
  std::uint64_t not_sent = 0;
  std::uint64_t drops = 0;
  std::uint64_t send_failures = 0;
  double ns_mean_ms = 0.0;      // per suppressed frame
  double ns_max_ms = 0.0;       // the longest single frame
  double encode_mean_ms = 0.0;  // per sent frame
};

// The handle of the "encode" thread, owned by the session loop. Dropping it stops and joins the thread.
class EncodeThread {
 public:
  // Creates the Opus encoder (its error is returned), the rings, the command queue and the shared state,
  // and starts the thread "encode"; a thread that cannot be started gives AudioError::Spawn.
  static std::expected<EncodeThread, AudioError> spawn(NsMode initial, std::shared_ptr<encode::DatagramSink> sink,
                                                       std::shared_ptr<InputLevels> levels,
                                                       encode::Options options = {});
  // As above, sending through the session's media socket.
  static std::expected<EncodeThread, AudioError> spawn(NsMode initial, std::shared_ptr<net::VoiceSocket> socket,
                                                       std::shared_ptr<InputLevels> levels,
                                                       encode::Options options = {}) {
    return spawn(initial, std::make_shared<encode::SocketSink>(std::move(socket)), std::move(levels),
                 std::move(options));
  }

  // Hands one frame to the thread with its mode and threshold; it gets the next frame number (also when
  // the push fails). False when the ring has no room: the frame is lost and counted as an input drop.
  bool push_frame(std::span<const float, codec::kFrameSamples> samples, encode::FrameMode mode, float threshold_db);

  // Queues a command without waiting and wakes the thread; Full when four are waiting.
  std::expected<void, rt::SendError> command(encode::Cmd cmd);

  // The counts since the previous read; the suppression maximum is read and reset at once.
  EncodeStats take_stats();

  // Takes one 960-sample frame of processed microphone audio (monitor mode) into `out`; false when none waits.
  bool pop_monitor(std::span<float, codec::kFrameSamples> out);
  // Samples waiting in the monitor ring.
  std::size_t monitor_len() const { return monitor_.occupied_len(); }

  // The counters as they stand (for tests and diagnostics).
  const encode::Shared& shared() const { return *shared_; }

 private:
  EncodeThread() = default;

  rt::SpscProducer<encode::CapturedFrame> capture_;
  rt::SpscConsumer<float> monitor_;
  rt::Sender<encode::Cmd> commands_;
  std::shared_ptr<encode::Shared> shared_;
  std::uint64_t next_frame_ = 0;
  encode::CapturedFrame staged_;  // the record being pushed
  struct Seen {
    std::uint64_t frames = 0, not_sent = 0, drops = 0, send_failures = 0, ns_time_ns = 0, ns_frames = 0,
                  encode_time_ns = 0;
  } seen_;
  rt::NamedThread thread_;  // last: stopped and joined before the rings and the shared state go
};

}  // namespace dovrin::audio
