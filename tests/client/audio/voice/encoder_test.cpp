/*
 * Exercises voice encoding at three levels: the gate alone, the per-frame processor called on the
 * test's own thread, and the whole encode thread with its frame queue. A frame passes the
 * suppressor and the gate, is encoded and numbered, and ends in a datagram sink, which here is a
 * recorder or, in the last test, a real UDP socket on loopback. Processor tests move a manual
 * clock 20 ms per frame, so hold times, log limits and keep-alive intervals come out exact. Thread
 * tests run in real time and wait on published state or a latch before they check counts.
 */
#include "client/audio/voice/encoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/net/voice_socket.h"
#include "proto/voice.h"
#include "runtime/log.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
// The tests take a frame as 20 ms at 48 kHz, which is 960 samples; the timestamps, hop counts and
// clock steps below are written out for that value.
constexpr std::size_t N = codec::kFrameSamples;
using Frame = std::array<float, N>;
using encode::FrameMode;
// The modes differ in what becomes of a frame: Silent skips suppression and sending, Send
// transmits whatever the level, Monitor fills the monitor ring without sending, and Gated
// transmits only while the gate is open.
constexpr FrameMode kSilent = FrameMode::Silent, kSend = FrameMode::Send, kMonitor = FrameMode::Monitor,
                    kGated = FrameMode::Gated;

Frame constant(float v) {
  Frame f;
  f.fill(v);
  return f;
}

// A frame whose level is `db` dB (a constant signal of that amplitude).
Frame at_db(float db) { return constant(std::pow(10.0f, db / 20.0f)); }

// `index` sets the starting phase. At 440 Hz a frame holds 8.8 cycles, so successive frames join
// smoothly only when their indices are consecutive; repeating an index makes a jump at the frame
// border.
Frame tone(std::size_t index, double hz = 440.0, double amp = 0.3) {
  Frame f{};
  for (std::size_t i = 0; i < N; ++i) {
    const double t = static_cast<double>(index * N + i) / 48000.0;
    f[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * t));
  }
  return f;
}

// Collects what the encoder sends; keep-alives are due 5 s after the last successful send.
class RecordingSink final : public encode::DatagramSink {
 public:
  // In this sink kind 0 is voice and kind 1 a keep-alive. The payload is copied because the span
  // handed to send belongs to the caller.
  struct Datagram {
    std::uint8_t kind;
    std::uint16_t seq;
    std::uint32_t ts;
    std::vector<std::uint8_t> payload;
  };

  std::expected<void, std::string> send(std::uint8_t kind, std::uint16_t seq, std::uint32_t ts,
                                        std::span<const std::uint8_t> payload) override {
    std::lock_guard lock(mutex);
    // A failed send returns before last_send is touched, so failures never postpone the next
    // keep-alive.
    if (failing) return std::unexpected(std::string("Connection refused"));
    sent.push_back({kind, seq, ts, {payload.begin(), payload.end()}});
    // Without a clock, as in the thread tests, the time is just a default Instant; those tests
    // look only at voice datagrams, so keep-alive timing doesn't matter there.
    last_send = clock ? clock->now() : rt::Instant{};
    return {};
  }
  std::expected<bool, std::string> keepalive_if_due(rt::Instant now) override {
    std::lock_guard lock(mutex);
    keepalive_checks += 1;
    // An empty last_send counts as due, so the first check sends at once. The comparison is
    // strict: at exactly 5 s a keep-alive goes out.
    if (last_send && now - *last_send < 5s) return false;
    if (failing) return std::unexpected(std::string("Network is unreachable"));
    sent.push_back({1, 0, 0, {}});
    last_send = now;
    return true;
  }
  // Returns copies, so a test can examine them after the lock is released while the encode thread
  // may still be appending.
  std::vector<Datagram> voice() {
    std::lock_guard lock(mutex);
    std::vector<Datagram> out;
    for (const auto& d : sent) {
      if (d.kind == 0) out.push_back(d);
    }
    return out;
  }
  std::size_t keepalives() {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::ranges::count_if(sent, [](const Datagram& d) { return d.kind == 1; }));
  }

  // Guards the recorded data against the encode thread, which calls the sink while the test thread
  // reads it. `failing` is changed without the lock, but only in a test where everything runs on
  // one thread.
  std::mutex mutex;
  std::vector<Datagram> sent;
  std::optional<rt::Instant> last_send;
  std::size_t keepalive_checks = 0;
  bool failing = false;
  const rt::Clock* clock = nullptr;
};

// A suppressor that records its hops: how many, and how many of them were all zeros.
class RecordingSuppressor final : public NoiseSuppressor {
 public:
  explicit RecordingSuppressor(std::uint32_t history) : history_(history) {}
  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override {
    // Each hop is reduced to one flag, which is enough to tell priming zeros from the tones the
    // tests feed. Audio passes through unchanged.
    hops.push_back(std::ranges::all_of(in, [](float v) { return v == 0.0f; }));
    std::ranges::copy(in, out.begin());
  }
  // 480 samples at 48 kHz are the 10 ms that the delay checks expect.
  std::uint32_t delay_samples() const override { return 480; }
  std::uint32_t history_samples() const override { return history_; }
  void reset() override {}

  std::vector<bool> hops;  // true: a silent hop

 private:
  std::uint32_t history_;
};

// Drives the per-frame work directly, on this thread.
struct ProcessorFixture {
  // Declared first and therefore destroyed last, because the sink keeps a plain pointer to it.
  rt::ManualClock clock;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<InputLevels> levels = std::make_shared<InputLevels>();
  std::shared_ptr<encode::Shared> shared = std::make_shared<encode::Shared>();
  std::optional<encode::Processor> processor;
  std::uint64_t frame_no = 0;

  ProcessorFixture() {
    sink->clock = &clock;
    auto enc = codec::new_encoder();
    EXPECT_TRUE(enc.has_value());
    processor.emplace(std::move(*enc), sink, levels, shared, clock);
    // Installs the passthrough through the normal activation path. This also writes a "noise
    // suppression" log line, which a test that counts those lines has to include.
    processor->activate(NsMode::off(), std::make_unique<Passthrough>());
  }
  // Processes one frame; answers whether it was sent.
  bool run(const Frame& f, FrameMode mode, float threshold = -40.0f, rt::SpscProducer<float>* monitor = nullptr) {
    // Time moves before the frame is processed, so the first frame is seen 20 ms after the clock's
    // start. The frame number is used up whether or not the frame is sent.
    clock.advance(20ms);
    return processor->process(f, encode::Meta{mode, threshold, frame_no++}, monitor);
  }
};

TEST(EncodeGate, OpensOnTheSecondLoudFrameAndClosesOnTheFifteenthQuiet) {
  struct Step {
    FrameMode mode;
    float db;
    bool open;
  };
  auto repeat = [](std::vector<Step>& v, int n, Step s) { v.insert(v.end(), static_cast<std::size_t>(n), s); };
  // One loud frame isn't enough; the second in a row opens the gate. After that 14 quiet frames
  // keep it open and the next one closes it.
  std::vector<Step> opens = {{kGated, -100, false}, {kGated, -30, false}, {kGated, -30, true}};
  repeat(opens, 14, {kGated, -60, true});
  opens.push_back({kGated, -60, false});

  // A quiet frame between two loud ones restarts the count, so isolated loud frames never open the
  // gate.
  std::vector<Step> single = {
      {kGated, -100, false}, {kGated, -30, false}, {kGated, -60, false}, {kGated, -30, false}, {kGated, -60, false}};

  // Leaving gated mode doesn't reset the gate. Sending frames count as quiet whatever their real
  // level, here -10 dB, so five of them plus one gated quiet frame make six, well below fifteen.
  std::vector<Step> short_leave = {{kGated, -30, false}, {kGated, -30, true}};
  repeat(short_leave, 5, {kSend, -10, true});  // 100 ms sending: fed -100 dB, still open
  short_leave.push_back({kGated, -60, true});

  // The same count running out during Send: 14 frames leave the gate open, the fifteenth closes
  // it, and the return to gated mode finds it shut.
  std::vector<Step> long_leave = {{kGated, -30, false}, {kGated, -30, true}};
  repeat(long_leave, 14, {kSend, -10, true});
  long_leave.push_back({kSend, -10, false});  // 300 ms sending closes it
  long_leave.push_back({kGated, -60, false});

  const std::pair<const char*, std::vector<Step>> cases[] = {{"opens and closes", opens},
                                                             {"single loud frame", single},
                                                             {"short leave", short_leave},
                                                             {"long leave", long_leave}};
  for (const auto& [name, steps] : cases) {
    // A fresh gate per case, since its counts and open state carry over from step to step.
    encode::Gate gate;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(gate.step(steps[i].mode, steps[i].db, -40.0f), steps[i].open) << name << " step " << i;
    }
  }
  // Before any gated frame the remembered threshold is -45 dB.
  EXPECT_EQ(encode::Gate{}.threshold_db, -45.0f);
}

TEST(EncodeProcessor, GatedModeSendsWhatTheGateLetsThrough) {
  ProcessorFixture fx;
  std::vector<bool> sent;
  sent.push_back(fx.run(at_db(-100), kGated));
  sent.push_back(fx.run(at_db(-30), kGated));
  sent.push_back(fx.run(at_db(-30), kGated));
  for (int i = 0; i < 15; ++i) sent.push_back(fx.run(at_db(-60), kGated));
  std::vector<bool> expected = {false, false, true};
  expected.insert(expected.end(), 14, true);
  expected.push_back(false);
  EXPECT_EQ(sent, expected);
  // Of 18 frames, the second loud one and the 14 held quiet ones are sent, 15 in all. The first
  // two and the last make up the three not sent.
  EXPECT_EQ(fx.sink->voice().size(), 15u);
  EXPECT_EQ(fx.shared->frames.load(), 18u);
  EXPECT_EQ(fx.shared->not_sent.load(), 3u);
}

TEST(EncodeProcessor, DatagramsCarrySequenceAndTimestampOfTheFrameNumber) {
  // The sequence number is the low 16 bits of the frame number: 70000 - 65536 = 4464. The
  // timestamp is the frame number times 960, which is 67,200,000 here.
  EXPECT_EQ(encode::seq_of(70000), 4464);
  EXPECT_EQ(encode::ts_of(70000), 67'200'000u);
  // 4,473,925 * 960 = 4,294,968,000, which is 704 past 2^32, so the expected timestamp is 704. One
  // frame earlier the product still fits in 32 bits.
  EXPECT_EQ(encode::ts_of(4'473'925), static_cast<std::uint32_t>(4'473'925ull * 960));  // wraps past 2^32

  ProcessorFixture fx;
  fx.frame_no = 70000;
  ASSERT_TRUE(fx.run(tone(0), kSend));
  const auto v = fx.sink->voice();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].kind, 0);
  EXPECT_EQ(v[0].seq, 4464);
  EXPECT_EQ(v[0].ts, 67'200'000u);
  EXPECT_GT(v[0].payload.size(), 10u);
  EXPECT_LE(v[0].payload.size(), codec::kMaxPacket);
}

TEST(EncodeProcessor, LevelsAndTransmittingPerMode) {
  struct Case {
    FrameMode mode;
    bool transmitting;
    float post_frame_db;
  };
  // The level is reported even when the frame isn't sent, as Monitor and the shut gate show; only
  // Silent reports the -100 dB floor for a non-zero input.
  const Case cases[] = {
      {kSilent, false, -100.0f}, {kSend, true, -20.0f}, {kMonitor, false, -20.0f}, {kGated, false, -20.0f}};
  for (const auto& c : cases) {
    ProcessorFixture fx;
    fx.run(constant(0.1f), c.mode, 0.0f);  // a threshold of 0 dB keeps the gate shut
    const auto l = fx.levels->load();
    EXPECT_EQ(l.transmitting, c.transmitting) << static_cast<int>(c.mode);
    EXPECT_NEAR(l.post_frame_db, c.post_frame_db, 1e-3) << static_cast<int>(c.mode);
    EXPECT_NEAR(l.post_db, c.post_frame_db, 1e-3) << static_cast<int>(c.mode);
  }
  // The held meter: one loud frame is shown for ten more frames, then falls.
  ProcessorFixture fx;
  // The held value stays at -20 dB through the ten zero frames, and the eleventh lowers it by 1.5
  // dB to -21.5. The per-frame value has no hold and drops to -100 at once.
  fx.run(constant(0.1f), kSend);
  for (int i = 0; i < 10; ++i) fx.run(constant(0.0f), kSend);
  EXPECT_NEAR(fx.levels->post_db.load(), -20.0f, 1e-3);
  fx.run(constant(0.0f), kSend);
  EXPECT_NEAR(fx.levels->post_db.load(), -21.5f, 1e-3);
  EXPECT_EQ(fx.levels->post_frame_db.load(), -100.0f);
}

TEST(EncodeProcessor, SilentFramesPrimeTheSuppressorWithItsHistory) {
  struct Case {
    std::uint32_t history;
    std::size_t priming_hops;
  };
  // RNNoise keeps 2208 samples of history, DeepFilterNet 3840, the passthrough none.
  const Case cases[] = {{2208, 5}, {3840, 8}, {0, 0}, {480, 1}, {481, 2}};
  for (const auto& c : cases) {
    ProcessorFixture fx;
    auto owned = std::make_unique<RecordingSuppressor>(c.history);
    // The processor takes ownership on activation. This pointer stays usable because no later
    // activation in the loop replaces the suppressor.
    RecordingSuppressor* rec = owned.get();
    fx.processor->activate(NsMode::light(), std::move(owned));
    // A newly installed suppressor is not primed.
    fx.run(tone(0), kSend);
    // A 960-sample frame is two hops, both holding tone.
    EXPECT_EQ(rec->hops, (std::vector<bool>{false, false})) << c.history;
    rec->hops.clear();
    for (int i = 0; i < 3; ++i) fx.run(tone(1), kSilent);
    EXPECT_TRUE(rec->hops.empty()) << "no suppression while silent";
    EXPECT_TRUE(fx.processor->priming());
    fx.run(tone(2), kSend);
    // Priming zeros come first, then the two hops of the real frame, so the suppressor's old
    // history is flushed before new audio arrives. With no history there are no extra hops, though
    // priming() was still set.
    std::vector<bool> expected(c.priming_hops, true);
    expected.insert(expected.end(), {false, false});
    EXPECT_EQ(rec->hops, expected) << c.history;
    EXPECT_FALSE(fx.processor->priming());
    rec->hops.clear();
    fx.run(tone(3), kSend);
    EXPECT_EQ(rec->hops.size(), 2u);
  }
}

TEST(EncodeProcessor, MonitorModeFillsTheMonitorRingUntilFull) {
  ProcessorFixture fx;
  auto [tx, rx] = rt::spsc_ring<float>(encode::kMonitorRing);
  // run answers false for each frame because monitoring never sends, whether or not the ring still
  // had room.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(fx.run(constant(0.25f), kMonitor, -40.0f, &tx));
  EXPECT_EQ(rx.occupied_len(), 5 * N) << "five frames fit, the rest are dropped";
  Frame out{};
  EXPECT_EQ(rx.pop_slice(out), N);
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_TRUE(fx.sink->voice().empty());
}

// send_failures counts failed voice sends and failed keep-alives together, and both share one log
// limit, so a line for one kind can report suppressed failures of the other.
TEST(EncodeProcessor, SendAndKeepaliveFailuresAreCountedAndNotedOnceASecond) {
  log::CaptureSink capture;
  ProcessorFixture fx;
  fx.sink->failing = true;
  // Five failures spaced 20 ms apart fall within one second, so only the first is logged while all
  // five are counted.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fx.run(tone(static_cast<std::size_t>(i)), kSend));
  EXPECT_EQ(fx.shared->send_failures.load(), 5u);
  auto lines = capture.with_message("dropped");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("what"), "voice send failed");
  EXPECT_EQ(lines[0].field("detail"), "Connection refused");

  fx.clock.advance(1s);
  fx.run(tone(9), kSilent);  // not sent: a keep-alive is due and fails
  EXPECT_EQ(fx.shared->send_failures.load(), 6u);
  lines = capture.with_message("dropped");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].field("what"), "keepalive send failed");
  // These are voice failures two to five, held back since the first line.
  EXPECT_EQ(lines[1].field("suppressed"), "4");

  // Working again: the keep-alive goes out, and then not again for 5 s of unsent frames.
  fx.sink->failing = false;
  // Nothing has been sent successfully yet, so last_send is still empty and the keep-alive is due
  // immediately.
  fx.run(tone(10), kSilent);
  EXPECT_EQ(fx.sink->keepalives(), 1u);
  for (int i = 0; i < 249; ++i) fx.run(tone(11), kSilent);  // 4.98 s
  EXPECT_EQ(fx.sink->keepalives(), 1u);
  // The 250th frame after the keep-alive lands on exactly 5.00 s, the first moment the sink treats
  // as due.
  fx.run(tone(12), kSilent);
  EXPECT_EQ(fx.sink->keepalives(), 2u);
}

TEST(EncodeProcessor, ActivationPublishesModeAndDelay) {
  // The capture must exist before the fixture, whose constructor activates the passthrough and so
  // produces the first of the two lines.
  log::CaptureSink capture;
  ProcessorFixture fx;
  fx.processor->activate(NsMode::strong(100), std::make_unique<RecordingSuppressor>(3840));
  {
    std::lock_guard lock(fx.shared->mutex);
    ASSERT_TRUE(fx.shared->published.mode.has_value());
    EXPECT_EQ(*fx.shared->published.mode, NsMode::strong(100));
    EXPECT_EQ(fx.shared->published.delay_samples, 480u);
  }
  const auto lines = capture.with_message("noise suppression");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].field("mode"), "off");
  EXPECT_EQ(lines[0].field("delay_samples"), "0");
  EXPECT_EQ(lines[1].field("mode"), "strong:100");
  EXPECT_EQ(lines[1].field("delay_samples"), "480");
  EXPECT_EQ(lines[1].field("delay_ms"), "10");
}

// Waits (polling every millisecond) until `done` holds; false after five seconds.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last check after the final sleep. `done` may run thousands of times, so it has to tolerate
  // being repeated.
  return done();
}

// A suppressor whose hops wait until the test lets them go.
struct Latch {
  // Protects both flags. `entered` is set by the encode thread, `released` by the test; neither
  // goes back to false, so once released, later hops pass straight through.
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
};
class BlockingSuppressor final : public NoiseSuppressor {
 public:
  explicit BlockingSuppressor(std::shared_ptr<Latch> latch) : latch_(std::move(latch)) {}
  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override {
    std::unique_lock lock(latch_->mutex);
    latch_->entered = true;
    latch_->cv.notify_all();
    // Waiting gives up the mutex, which lets the test see `entered` and set `released` while this
    // hop is held.
    latch_->cv.wait(lock, [&] { return latch_->released; });
    std::ranges::copy(in, out.begin());
  }
  std::uint32_t delay_samples() const override { return 0; }
  std::uint32_t history_samples() const override { return 0; }
  void reset() override {}

 private:
  std::shared_ptr<Latch> latch_;
};

TEST(EncodeThread, TenFramesWaitTheEleventhIsDropped) {
  auto latch = std::make_shared<Latch>();
  auto factory = std::make_shared<const std::function<BuildResult(NsMode)>>(
      [latch](NsMode) -> BuildResult { return std::make_unique<BlockingSuppressor>(latch); });
  auto sink = std::make_shared<RecordingSink>();
  auto t = EncodeThread::spawn(NsMode::light(), sink, std::make_shared<InputLevels>(), {.factory = factory});
  ASSERT_TRUE(t.has_value()) << t.error().message();
  // Waits until the blocking suppressor is in use. Polling take_stats here costs nothing, since no
  // frame has been pushed whose counts could be consumed.
  ASSERT_TRUE(eventually([&] { return t->take_stats().mode == NsMode::light(); }));

  const Frame f = tone(0);
  ASSERT_TRUE(t->push_frame(f, kSend, -40.0f));  // the thread takes it and blocks in the suppressor
  {
    std::unique_lock lock(latch->mutex);
    // Once a hop has been entered, the first frame has left the queue and all ten places are free.
    // Without this wait the queue might still hold it and the tenth push below could fail.
    ASSERT_TRUE(latch->cv.wait_for(lock, 2s, [&] { return latch->entered; }));
  }
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(t->push_frame(f, kSend, -40.0f)) << i;
  EXPECT_FALSE(t->push_frame(f, kSend, -40.0f));
  {
    std::lock_guard lock(latch->mutex);
    latch->released = true;
  }
  latch->cv.notify_all();
  // Watches the shared counter rather than take_stats, which starts its counts over on each call
  // and would take away the figures checked next.
  ASSERT_TRUE(eventually([&] { return t->shared().frames.load() == 11; }));
  const EncodeStats stats = t->take_stats();
  EXPECT_EQ(stats.frames, 11u);
  EXPECT_EQ(stats.drops, 1u);
  EXPECT_EQ(stats.not_sent, 0u);
  EXPECT_GT(stats.ns_max_ms, 0.0);
  // The dropped frame used up its number: frames 0..10 were sent, 11 was lost.
  const auto v = sink->voice();
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v.back().seq, 10);

  // Frames, drops and the longest suppression time start over after being taken, while the mode
  // stays because it is state rather than a count.
  const EncodeStats again = t->take_stats();
  EXPECT_EQ(again.frames, 0u);
  EXPECT_EQ(again.drops, 0u);
  EXPECT_EQ(again.ns_max_ms, 0.0);
  EXPECT_EQ(again.mode, NsMode::light());
}

TEST(EncodeThread, CommandsSwitchAndRebuildTheSuppressor) {
  // Declared before the thread object, so it outlives it; the factory holds it by reference.
  std::atomic<int> builds{0};
  auto factory = std::make_shared<const std::function<BuildResult(NsMode)>>([&builds](NsMode m) -> BuildResult {
    // Counted before the limit check, so refused builds are included: the failing strong(1) below
    // makes it three.
    builds.fetch_add(1);
    if (m.kind == NsMode::Kind::Strong && m.atten_lim_db < 6) {
      return std::unexpected(AudioError(AudioError::Ns{m.text(), "limit too low"}));
    }
    return std::make_unique<RecordingSuppressor>(m.kind == NsMode::Kind::Strong ? 3840 : 2208);
  });
  auto t = EncodeThread::spawn(NsMode::off(), std::make_shared<RecordingSink>(), std::make_shared<InputLevels>(),
                               {.factory = factory});
  ASSERT_TRUE(t.has_value());
  ASSERT_TRUE(eventually([&] { return t->take_stats().mode == NsMode::off(); }));
  EXPECT_EQ(builds.load(), 0) << "Off starts on the passthrough without a build";

  ASSERT_TRUE(t->command(encode::Cmd::set_mode(NsMode::strong(40))).has_value());
  ASSERT_TRUE(eventually([&] { return t->take_stats().mode == NsMode::strong(40); }));
  EXPECT_EQ(builds.load(), 1);
  EXPECT_NEAR(t->take_stats().delay_ms, 10.0, 1e-9);

  ASSERT_TRUE(t->command(encode::Cmd::rebuild()).has_value());
  ASSERT_TRUE(eventually([&] { return builds.load() == 2; }));

  // A failed build keeps the running suppressor.
  log::CaptureSink capture;
  ASSERT_TRUE(t->command(encode::Cmd::set_mode(NsMode::strong(1))).has_value());
  ASSERT_TRUE(eventually([&] { return !capture.records().empty() && builds.load() == 3; }));
  // A mode change could only follow the build's return, so the pause gives a wrong switch time to
  // show before the mode is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(t->take_stats().mode, NsMode::strong(40));
}

TEST(EncodeThread, SendsOpusDatagramsThatALoopbackListenerDecodes) {
  const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the system picks a free one; getsockname then reads it back for
  // the sender's address.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // A missing datagram makes recv fail after two seconds instead of blocking the test forever.
  timeval tv{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  auto levels = std::make_shared<InputLevels>();
  const auto server = net::SocketAddr::parse(fmt::format("127.0.0.1:{}", ntohs(addr.sin_port)));
  ASSERT_TRUE(server.has_value());
  auto socket = net::VoiceSocket::create(*server, 77);
  ASSERT_TRUE(socket.has_value()) << socket.error().message();
  auto t = EncodeThread::spawn(NsMode::off(), *socket, levels);
  ASSERT_TRUE(t.has_value());
  constexpr int kFrames = 50;
  for (int i = 0; i < kFrames; ++i) {
    // Ten frames fit in the rings; a failed push would use up a frame number.
    if (i % 10 == 0) {
      // Waiting for all earlier frames every tenth push keeps the queue from overflowing. The
      // listener is already bound, so datagrams collect in its socket until they are read below.
      ASSERT_TRUE(eventually([&] { return t->shared().frames.load() == static_cast<std::uint64_t>(i); }));
    }
    ASSERT_TRUE(t->push_frame(tone(static_cast<std::size_t>(i)), kSend, -40.0f));
  }

  auto dec = codec::new_decoder();
  ASSERT_TRUE(dec.has_value());
  std::vector<float> decoded;
  std::size_t keepalives = 0;
  // `i` advances only on audio datagrams, so it doubles as the expected sequence number; a lost or
  // reordered one shows up as a mismatch.
  for (int i = 0; i < kFrames;) {
    std::array<std::uint8_t, 1500> buf{};
    const ssize_t n = ::recv(listener, buf.data(), buf.size(), 0);
    ASSERT_GT(n, 0) << "datagram " << i;
    const auto d = proto::voice::parse(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
    ASSERT_TRUE(d.has_value()) << d.error().text();
    if (d->header.kind == proto::voice::PacketKind::KeepAlive) {
      ++keepalives;  // the thread's first idle pass, before any frame
      continue;
    }
    ASSERT_EQ(d->header.kind, proto::voice::PacketKind::Audio);
    EXPECT_EQ(d->header.id, 77u);
    EXPECT_EQ(d->header.seq, i);
    EXPECT_EQ(d->header.ts, static_cast<std::uint32_t>(i * 960));
    EXPECT_LE(d->payload.size(), codec::kMaxPacket);
    Frame out{};
    ASSERT_EQ(codec::decode(*dec, d->payload, false, out), N);
    decoded.insert(decoded.end(), out.begin(), out.end());
    ++i;
  }
  ::close(listener);
  EXPECT_LE(keepalives, 1u);

  // After the codec's start-up the decoded audio is the 440 Hz tone at about the sent level.
  std::size_t crossings = 0;
  double energy = 0;
  // Skips the first ten frames, 200 ms. The other 40 last 0.8 s, in which a 440 Hz tone crosses
  // zero about 704 times; half of that divided by 0.8 gives 440 again.
  const std::size_t from = 10 * N;
  for (std::size_t i = from + 1; i < decoded.size(); ++i) {
    if ((decoded[i - 1] < 0) != (decoded[i] < 0)) ++crossings;
    energy += static_cast<double>(decoded[i]) * decoded[i];
  }
  const double seconds = static_cast<double>(decoded.size() - from) / 48000.0;
  EXPECT_NEAR(static_cast<double>(crossings) / 2 / seconds, 440.0, 10.0);
  const double rms = std::sqrt(energy / static_cast<double>(decoded.size() - from));
  // A sine's RMS is its amplitude over the square root of two, about 0.212 for 0.3. The meter
  // check below expects the same value in decibels, about -13.5.
  EXPECT_NEAR(rms, 0.3 / std::sqrt(2.0), 0.05);
  EXPECT_TRUE(levels->transmitting.load());
  EXPECT_NEAR(levels->post_frame_db.load(), 20 * std::log10(0.3 / std::sqrt(2.0)), 0.5);
}

}  // namespace
}  // namespace dovrin::audio
