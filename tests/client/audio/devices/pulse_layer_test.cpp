// The PulseAudio device layer against a private daemon with null devices.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace dovrin::audio
