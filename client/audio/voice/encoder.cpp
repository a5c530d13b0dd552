/*
 * Carries microphone frames from the session loop to the network on a thread of their own.
 * EncodeThread::push_frame numbers a frame and puts it in the capture ring, Worker::run pops it,
 * and Processor::process suppresses noise, steps the gate, encodes and sends. Commands are read
 * and finished suppressors installed between frames, so a suppressor never changes in the middle
 * of one. Results come back through Shared, as relaxed counters and a mutex-guarded mode and
 * delay. New work or the stop flag must be stored before the unpark, or the thread may sleep on
 * until its timeout.
 */
#include "client/audio/voice/encoder.h"

#include <algorithm>
#include <chrono>

#include "client/audio/ns/factory.h"
#include "client/audio/sched/realtime.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::audio {
namespace encode {
constexpr std::string_view kTarget = "client::audio::encode";

namespace {

// Answers 0 when b is not later than a, so the unsigned cast cannot turn a negative span into a
// huge count.
std::uint64_t nanos_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  if (b <= a) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

void add(std::atomic<std::uint64_t>& counter, std::uint64_t n) { counter.fetch_add(n, std::memory_order_relaxed); }

}  // namespace

std::expected<void, std::string> SocketSink::send(std::uint8_t kind, std::uint16_t seq, std::uint32_t ts,
                                                  std::span<const std::uint8_t> payload) {
  auto sent = socket_->send(static_cast<proto::voice::PacketKind>(kind), seq, ts, payload);
  if (!sent) return std::unexpected(sent.error().message());
  return {};
}

std::expected<bool, std::string> SocketSink::keepalive_if_due(rt::Instant now) {
  auto sent = socket_->keepalive_if_due(now);
  if (!sent) return std::unexpected(sent.error().message());
  return *sent;
}

// Modes other than Gated count as quiet while the kept threshold is at or above the floor. An open
// gate therefore survives a short switch: five Send frames take quiet_ms from 0 to 100, and it
// closes at 300. A level equal to the threshold is quiet, and one frame of either sort clears the
// other's run.
bool Gate::step(FrameMode mode, float level_db, float frame_threshold_db) {
  float level = level::kFloorDb;
  if (mode == FrameMode::Gated) {
    level = level_db;
    threshold_db = frame_threshold_db;
  }
  if (level > threshold_db) {
    loud = loud < kOpenAfter ? loud + 1 : loud;
    quiet_ms = 0;
    if (loud >= kOpenAfter) open = true;
  } else {
    quiet_ms = quiet_ms < kCloseAfterMs ? quiet_ms + kFrameMs : quiet_ms;
    loud = 0;
    if (quiet_ms >= kCloseAfterMs) open = false;
  }
  return open;
}

void Parker::unpark() {
  {
    // The token is set under the mutex, so a thread that has just tested it in park cannot fall
    // asleep and miss the notification.
    std::lock_guard lock(mutex_);
    token_ = true;
  }
  cv_.notify_one();
}

void Parker::park(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [&] { return token_; });
  // Cleared on timeout too, and several unparks leave one token, so the caller has to look for all
  // its work after each return.
  token_ = false;
}

Processor::Processor(codec::Encoder encoder, std::shared_ptr<DatagramSink> sink, std::shared_ptr<InputLevels> levels,
                     std::shared_ptr<Shared> shared, const rt::Clock& clock)
    : encoder_(std::move(encoder)),
      sink_(std::move(sink)),
      levels_(std::move(levels)),
      shared_(std::move(shared)),
      clock_(&clock),
      suppressor_(std::make_unique<Passthrough>()),
      fail_log_(clock) {}

void Processor::activate(NsMode mode, SuppressorBox suppressor) {
  if (!suppressor) return;
  const std::uint64_t delay = suppressor->delay_samples();
  log::info(
      kTarget, "noise suppression",
      {{"mode", mode.text()}, {"delay_samples", delay}, {"delay_ms", static_cast<double>(delay) * 1000.0 / 48000.0}});
  {
    // Mode and delay change under one lock, so take_stats cannot pair a new mode with an old
    // delay.
    std::lock_guard lock(shared_->mutex);
    shared_->published.mode = mode;
    shared_->published.delay_samples = delay;
  }
  suppressor_ = std::move(suppressor);
}

void Processor::keepalive() {
  const auto sent = sink_->keepalive_if_due(clock_->now());
  if (!sent) {
    add(shared_->send_failures, 1);
    fail_log_.note("keepalive send failed", sent.error());
  }
}

bool Processor::process(std::span<const float, codec::kFrameSamples> frame, const Meta& meta,
                        rt::SpscProducer<float>* monitor) {
  // Suppression.
  if (meta.mode == FrameMode::Silent) {
    std::ranges::fill(out_, 0.0f);
    // The suppressor is not run on silent frames, so its history would still hold sound from
    // before the gap; the flag makes the next real frame push zeros through it first.
    priming_ = true;
  } else {
    const auto start = std::chrono::steady_clock::now();
    if (priming_) {
      // Rounds up to whole hops so that the full history is covered: with hops of 480, 960 samples
      // take 2 and 1000 take (1000 + 479) / 480 = 3.
      const std::size_t hops = (suppressor_->history_samples() + kNsHop - 1) / kNsHop;
      for (std::size_t i = 0; i < hops; ++i) suppressor_->process_hop(silence_in_, silence_out_);
    }
    ns::process_frame(*suppressor_, frame, out_);
    const std::uint64_t took = nanos_between(start, std::chrono::steady_clock::now());
    add(shared_->ns_time_ns, took);
    std::uint64_t max = shared_->ns_max_ns.load(std::memory_order_relaxed);
    // A failed exchange reloads max, so the loop ends once took is stored or a value at least as
    // long is already there.
    while (took > max && !shared_->ns_max_ns.compare_exchange_weak(max, took, std::memory_order_relaxed)) {
    }
    add(shared_->ns_frames, 1);
    // Pushes a whole frame or nothing: when the listener lags and fewer than 960 slots are vacant,
    // the frame is skipped instead of holding up the encoder.
    if (meta.mode == FrameMode::Monitor && monitor && monitor->vacant_len() >= out_.size()) monitor->push_slice(out_);
    priming_ = false;
  }

  // Level, gate and the decision.
  const float inst = level::frame_db(out_);
  const float shown = meter_.step(inst);
  const bool gate_open = gate_.step(meta.mode, inst, meta.threshold_db);
  const bool send = meta.mode == FrameMode::Send || (meta.mode == FrameMode::Gated && gate_open);
  levels_->post_db.store(shown, std::memory_order_relaxed);
  levels_->post_frame_db.store(inst, std::memory_order_relaxed);
  levels_->transmitting.store(send, std::memory_order_relaxed);

  if (!send) {
    add(shared_->not_sent, 1);
    add(shared_->frames, 1);
    keepalive();
    return false;
  }

  const auto start = std::chrono::steady_clock::now();
  const auto len = codec::encode(encoder_, out_, packet_);
  const auto end = std::chrono::steady_clock::now();
  bool sent = false;
  if (!len) {
    fail_log_.note("opus encode failed", codec::error_text(len.error()));
  } else {
    // Both numbers come from the frame number, so frames dropped or not sent leave a gap in them.
    // Frame 70000 gets sequence 70000 - 65536 = 4464 and timestamp 67200000.
    const auto result = sink_->send(kVoiceKind, seq_of(meta.frame_no), ts_of(meta.frame_no),
                                    std::span<const std::uint8_t>(packet_.data(), *len));
    if (result) {
      sent = true;
    } else {
      add(shared_->send_failures, 1);
      fail_log_.note("voice send failed", result.error());
    }
  }
  add(shared_->encode_time_ns, nanos_between(start, end));
  add(shared_->frames, 1);
  return sent;
}

namespace {

// Everything the thread owns.
struct Worker {
  std::shared_ptr<Shared> shared;
  rt::SpscConsumer<CapturedFrame> capture;
  rt::SpscProducer<float> monitor;
  rt::Receiver<Cmd> commands;
  NsMode initial;
  NsFactory factory;
  Processor processor;

  void run();
};

void Worker::run() {
  // Passthrough goes in first, so the off mode is published and frames flow until Builds hands
  // over the initial suppressor.
  processor.activate(NsMode::off(), std::make_unique<Passthrough>());
  Builds builds(initial, factory);
  if (!(initial == NsMode::off())) builds.request(initial);
  CapturedFrame frame;
  Shared& s = *shared;

  while (!s.stop.load(std::memory_order_relaxed)) {
    while (true) {
      auto cmd = commands.try_recv();
      if (!cmd) break;
      builds.request(cmd->kind == Cmd::Kind::SetMode ? cmd->mode : builds.wanted());
    }
    if (auto ready = builds.take()) processor.activate(ready->mode, std::move(ready->suppressor));

    // A push that lands between this empty pop and the park leaves its token behind, so park
    // returns at once. Without one, the 100 ms timeout still brings the loop round for keep-alives
    // and finished builds.
    if (capture.pop_slice(std::span(&frame, 1)) == 0) {
      processor.keepalive();
      s.parker.park(kPark);
      continue;
    }
    processor.process(frame.samples, frame.meta, &monitor);
  }
}

}  // namespace
}  // namespace encode

std::expected<EncodeThread, AudioError> EncodeThread::spawn(NsMode initial, std::shared_ptr<encode::DatagramSink> sink,
                                                            std::shared_ptr<InputLevels> levels,
                                                            encode::Options options) {
  auto encoder = TRY(codec::new_encoder());

  EncodeThread handle;
  auto [capture_tx, capture_rx] = rt::spsc_ring<encode::CapturedFrame>(encode::kCaptureRing);
  auto [monitor_tx, monitor_rx] = rt::spsc_ring<float>(encode::kMonitorRing);
  auto [cmd_tx, cmd_rx] = rt::bounded<encode::Cmd>(encode::kCommandQueue);
  handle.shared_ = std::make_shared<encode::Shared>();
  handle.capture_ = std::move(capture_tx);
  handle.monitor_ = std::move(monitor_rx);
  handle.commands_ = std::move(cmd_tx);

  const rt::Clock& clock = options.clock ? *options.clock : rt::system_clock();
  auto worker = std::make_shared<encode::Worker>(encode::Worker{
      .shared = handle.shared_,
      .capture = std::move(capture_rx),
      .monitor = std::move(monitor_tx),
      .commands = std::move(cmd_rx),
      .initial = initial,
      .factory = options.factory ? std::move(options.factory) : ns::default_factory(),
      .processor = encode::Processor(std::move(encoder), std::move(sink), std::move(levels), handle.shared_, clock),
  });
  auto thread = rt::try_spawn_named("encode", [worker] {
    sched::make_realtime(sched::kWorkerPriority);
    try {
      worker->run();
    } catch (const std::exception& e) {
      log::error(encode::kTarget, "encoder thread ended abnormally", {{"detail", e.what()}});
    }
  });
  if (!thread) return std::unexpected(AudioError::Spawn{thread.error().message()});
  thread->on_stop([shared = handle.shared_] {
    // Stop is stored before the unpark; the other way round, the thread could use up the token,
    // still read false and park again. The closure shares ownership of the state because the
    // handle itself is moved to the caller.
    shared->stop.store(true, std::memory_order_relaxed);
    shared->parker.unpark();
  });
  handle.thread_ = std::move(*thread);
  return handle;
}

bool EncodeThread::push_frame(std::span<const float, codec::kFrameSamples> samples, encode::FrameMode mode,
                              float threshold_db) {
  // staged_ and next_frame_ are unguarded and the ring takes a single producer, so frames must
  // come from one thread at a time.
  std::ranges::copy(samples, staged_.samples.begin());
  staged_.meta = encode::Meta{mode, threshold_db, next_frame_++};
  if (!capture_.push(staged_)) {
    shared_->drops.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  shared_->parker.unpark();
  return true;
}

std::expected<void, rt::SendError> EncodeThread::command(encode::Cmd cmd) {
  auto sent = commands_.try_send(cmd);
  shared_->parker.unpark();
  return sent;
}

EncodeStats EncodeThread::take_stats() {
  const encode::Shared& s = *shared_;
  // Answers the growth since the last reading and remembers the new one, so a second reader would
  // split the counts: 150 after 100 gives 50.
  auto delta = [](const std::atomic<std::uint64_t>& counter, std::uint64_t& seen) {
    const std::uint64_t now = counter.load(std::memory_order_relaxed);
    const std::uint64_t d = now - seen;
    seen = now;
    return d;
  };
  EncodeStats stats;
  {
    std::lock_guard lock(shared_->mutex);
    stats.mode = s.published.mode;
    stats.delay_ms = s.published.mode ? static_cast<double>(s.published.delay_samples) * 1000.0 / 48000.0 : 0.0;
  }
  stats.frames = delta(s.frames, seen_.frames);
  stats.not_sent = delta(s.not_sent, seen_.not_sent);
  stats.drops = delta(s.drops, seen_.drops);
  stats.send_failures = delta(s.send_failures, seen_.send_failures);
  const std::uint64_t ns_time = delta(s.ns_time_ns, seen_.ns_time_ns);
  const std::uint64_t ns_frames = delta(s.ns_frames, seen_.ns_frames);
  const std::uint64_t enc_time = delta(s.encode_time_ns, seen_.encode_time_ns);
  // One exchange reads and clears together; a separate load and store could erase a longer time
  // written between them.
  const std::uint64_t ns_max = shared_->ns_max_ns.exchange(0, std::memory_order_relaxed);
  // The worker keeps counting while these are read one by one, so not_sent can be ahead; 50 - 51
  // would wrap, hence the 0.
  const std::uint64_t sent = stats.frames >= stats.not_sent ? stats.frames - stats.not_sent : 0;
  // The divisor is at least 1 to avoid 0 / 0; 25000000 ns over 50 frames gives 0.5 ms.
  stats.ns_mean_ms = static_cast<double>(ns_time) / 1e6 / static_cast<double>(std::max<std::uint64_t>(ns_frames, 1));
  stats.ns_max_ms = static_cast<double>(ns_max) / 1e6;
  stats.encode_mean_ms = static_cast<double>(enc_time) / 1e6 / static_cast<double>(std::max<std::uint64_t>(sent, 1));
  return stats;
}

bool EncodeThread::pop_monitor(std::span<float, codec::kFrameSamples> out) {
  // Only this side removes samples, so the count cannot fall between the check and the pop.
  if (monitor_.occupied_len() < out.size()) return false;
  monitor_.pop_slice(out);
  return true;
}

}  // namespace dovrin::audio
