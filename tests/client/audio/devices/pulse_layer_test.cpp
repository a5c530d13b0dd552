// The PulseAudio device layer against a private daemon with null devices.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "client/audio/devices/devices.h"
#include "client/audio/devices/io.h"
#include "client/audio/devices/pulse_layer.h"
#include "runtime/log.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;

class PulseLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = PulseDaemon::start();
    if (!started) GTEST_SKIP() << "no PulseAudio daemon could be started: " << started.error();
    daemon_ = std::move(*started);
    auto layer = PulseLayer::connect(daemon_->server());
    ASSERT_TRUE(layer) << layer.error();
    layer_ = *layer;
  }

  std::unique_ptr<PulseDaemon> daemon_;
  std::shared_ptr<PulseLayer> layer_;
};

TEST_F(PulseLayerTest, ListsDevicesWithIdsDefaultsAndRates) {
  auto lists = device::list_devices(*layer_);
  EXPECT_EQ(lists.outputs, (std::vector<std::string>{"Speaker"}));
  ASSERT_EQ(lists.inputs.size(), 2u);
  EXPECT_EQ(lists.inputs[0], "Microphone");
  const auto ids = device::default_ids(*layer_);
  EXPECT_EQ(ids.output, "spk");
  EXPECT_EQ(ids.output_rate, 48000u);
  EXPECT_EQ(ids.input, "mic");
  EXPECT_EQ(ids.input_rate, 48000u);
}

// Every delivery of an input stream: when it came, when its newest sample was taken (as the layer
// dates it) and the frames so far.
class Deliveries {
 public:
  struct Delivery {
    std::int64_t at_ns;
    std::int64_t taken_ns;
    std::uint64_t total;
  };

  Deliveries() { kept_.reserve(20000); }

  // Builds and starts the stream on `source`; an error text when either fails.
  std::string start(PulseLayer& layer, const std::string& source) {
    auto stream = layer.build_input(
        DeviceRef{source, true, false}, {48000, 1},
        [this](std::span<const float> samples, std::chrono::nanoseconds age) {
          const std::int64_t now = StreamStats::steady_ns();
          std::lock_guard lock(mutex_);
          total_ += samples.size();
          if (kept_.size() < kept_.capacity()) kept_.push_back({now, now - age.count(), total_});
        },
        [](StreamErrorKind) {});
    if (!stream) return stream.error();
    stream_ = std::move(*stream);
    auto started = stream_->start();
    return started ? std::string() : started.error();
  }
  // Waits until `wanted` frames have come in all (10 s at most); true when they have.
  bool wait_for(std::uint64_t wanted) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (frames() < wanted && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return frames() >= wanted;
  }
  std::uint64_t frames() const {
    std::lock_guard lock(mutex_);
    return total_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }
  // Stops the stream; every delivery kept.
  std::vector<Delivery> stop() {
    stream_.reset();
    return kept_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Delivery> kept_;
  std::uint64_t total_ = 0;
  std::unique_ptr<DeviceStream> stream_;
};

// A sound server that was stopped hands over what its monitor recorded meanwhile in a burst when it
// runs again: the samples come 300 ms late, but each delivery's age says so, and counted from when
// they were taken the monitor's clock runs on as if nothing had happened.
TEST_F(PulseLayerTest, SamplesAStoppedServerHandsOverLateComeWithTheirAge) {
  Deliveries recorded;
  const auto started = recorded.start(*layer_, "source:spk.monitor");
  ASSERT_TRUE(started.empty()) << started;
  ASSERT_TRUE(recorded.wait_for(48000));
  const std::int64_t stopped = StreamStats::steady_ns();
  const std::size_t before = recorded.count();
  ASSERT_EQ(::kill(daemon_->pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(daemon_->pid(), SIGCONT), 0);
  ASSERT_TRUE(recorded.wait_for(recorded.frames() + 48000));
  const auto deliveries = recorded.stop();

  // Lags in samples against the first delivery of the second half of the first second: a lag that
  // rises is samples that did not come when (or were not taken where) the clock says.
  const std::size_t from = before / 2;
  const auto lag = [&](std::int64_t ns, std::uint64_t frames_so_far) {
    return static_cast<double>(ns - deliveries[from].at_ns) * 48e-6 -
           static_cast<double>(frames_so_far - deliveries[from].total);
  };
  double came_least = 1e18, taken_least = 1e18, taken_most = -1e18, came_after = -1e18;
  for (std::size_t i = from; i < deliveries.size(); ++i) {
    const auto& d = deliveries[i];
    if (i < before) came_least = std::min(came_least, lag(d.at_ns, d.total));
    if (d.at_ns > stopped) came_after = std::max(came_after, lag(d.at_ns, d.total));
    taken_least = std::min(taken_least, lag(d.taken_ns, d.total));
    taken_most = std::max(taken_most, lag(d.taken_ns, d.total));
  }
  EXPECT_GT(came_after - came_least, 0.2 * 48000) << "the stall shows in when the samples came";
  EXPECT_LT(taken_most - taken_least, 0.02 * 48000) << "but not in when they were taken";
}

// The first samples of a record stream carry their age from a report made after they came. A filter
// source on an idle sink's monitor starts most of a second after the uncork; dated from a report made
// at the uncork, its first samples looked that much older than they were until the next automatic
// report, 1.5 s later, put them right in one step: a rise of the taken times' lag that the
// microphone's clock counted as samples never delivered, dozens of frames of them. From the first half
// second to the third, the lag stays within the band that clock allows a delivery (a frame and the
// largest delivery the layer hands over).
TEST(PulseLayerStart, FirstSamplesAreDatedFromAReportMadeAfterThem) {
  struct Case {
    const char* what;
    const char* source;
  };
  const Case cases[] = {
      {"a filter source on an idle sink's monitor", "source:filtered"},
      {"a source that runs at once", "source:mic"},
  };
  auto modules = PulseDaemon::default_modules();
  modules.push_back(
      "module-null-sink sink_name=idle rate=48000 channels=2 channel_map=front-left,front-right "
      "sink_properties=device.description=Idle");
  modules.push_back(
      "module-remap-source source_name=filtered master=idle.monitor channels=1 master_channel_map=front-left "
      "channel_map=mono source_properties=device.description=Filtered");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto daemon = PulseDaemon::start(modules);
    if (!daemon) GTEST_SKIP() << "no PulseAudio daemon could be started: " << daemon.error();
    auto layer = PulseLayer::connect((*daemon)->server());
    ASSERT_TRUE(layer) << layer.error();
    Deliveries recorded;
    const auto started = recorded.start(**layer, c.source);
    ASSERT_TRUE(started.empty()) << started;
    ASSERT_TRUE(recorded.wait_for(3 * 48000));
    const auto deliveries = recorded.stop();
    const std::uint64_t total = deliveries.back().total;

    // The lag of the taken times (in samples, against the first delivery) in the first half second of
    // samples and in the last second: medians, so that a delivery the reader took late does not count.
    const auto median_lag = [&](std::uint64_t from, std::uint64_t until) {
      std::vector<double> lags;
      for (const auto& d : deliveries) {
        if (d.total <= from || d.total > until) continue;
        lags.push_back(static_cast<double>(d.taken_ns - deliveries.front().taken_ns) * 48e-6 -
                       static_cast<double>(d.total - deliveries.front().total));
      }
      std::ranges::sort(lags);
      return lags.empty() ? 0.0 : lags[lags.size() / 2];
    };
    const double first = median_lag(0, 24000);
    const double last = median_lag(total - 48000, total);
    EXPECT_LT(std::abs(last - first), 960.0 + PulseLayer::kMaxCallbackFrames)
        << "samples; the first half second " << first << ", the last second " << last;
  }
}

}  // namespace
}  // namespace dovrin::audio
