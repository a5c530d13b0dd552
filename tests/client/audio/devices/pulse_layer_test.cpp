// The PulseAudio device layer against a private daemon with null devices.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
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

// A sound server that was stopped hands over what its monitor recorded meanwhile in a burst when it
// runs again: the samples come 300 ms late, but each delivery's age says so, and counted from when
// they were taken the monitor's clock runs on as if nothing had happened.
TEST_F(PulseLayerTest, SamplesAStoppedServerHandsOverLateComeWithTheirAge) {
  struct Delivery {
    std::int64_t at_ns;  // when it came
    std::int64_t taken_ns;
    std::uint64_t total;  // frames so far
  };
  std::mutex mutex;
  std::vector<Delivery> deliveries;
  deliveries.reserve(20000);
  std::uint64_t total = 0;
  auto stream = layer_->build_input(
      DeviceRef{"source:spk.monitor", true, false}, {48000, 1},
      [&](std::span<const float> samples, std::chrono::nanoseconds age) {
        const std::int64_t now = StreamStats::steady_ns();
        std::lock_guard lock(mutex);
        total += samples.size();
        if (deliveries.size() < deliveries.capacity()) deliveries.push_back({now, now - age.count(), total});
      },
      [](StreamErrorKind) {});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  const auto frames = [&] {
    std::lock_guard lock(mutex);
    return total;
  };
  const auto wait_for = [&](std::uint64_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (frames() < wanted && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return frames() >= wanted;
  };
  ASSERT_TRUE(wait_for(48000));
  const std::int64_t stopped = StreamStats::steady_ns();
  const std::size_t before = [&] {
    std::lock_guard lock(mutex);
    return deliveries.size();
  }();
  ASSERT_EQ(::kill(daemon_->pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(daemon_->pid(), SIGCONT), 0);
  ASSERT_TRUE(wait_for(frames() + 48000));
  stream->reset();

  // Lags in samples against the first delivery of the second half of the first second: a lag that
  // rises is samples that did not come when (or were not taken where) the clock says.
  const std::size_t from = before / 2;
  const auto lag = [&](std::int64_t ns, std::uint64_t frames_so_far) {
    return static_cast<double>(ns - deliveries[from].at_ns) * 48e-6 -
           static_cast<double>(frames_so_far - deliveries[from].total);
  };
  double came_least = 1e18, taken_least = 1e18, taken_most = -1e18, came_after = -1e18;
  for (std::size_t i = from; i < deliveries.size(); ++i) {
    const Delivery& d = deliveries[i];
    if (i < before) came_least = std::min(came_least, lag(d.at_ns, d.total));
    if (d.at_ns > stopped) came_after = std::max(came_after, lag(d.at_ns, d.total));
    taken_least = std::min(taken_least, lag(d.taken_ns, d.total));
    taken_most = std::max(taken_most, lag(d.taken_ns, d.total));
  }
  EXPECT_GT(came_after - came_least, 0.2 * 48000) << "the stall shows in when the samples came";
  EXPECT_LT(taken_most - taken_least, 0.02 * 48000) << "but not in when they were taken";
}

}  // namespace
}  // namespace dovrin::audio
