// Device picking, ring sizes and the device stream callbacks, on the fake device layer.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "client/audio/devices/devices.h"
#include "client/audio/devices/io.h"
#include "client/audio/devices/fake_backend.h"
#include "runtime/log.h"

namespace dovrin::audio {
namespace {

// Checks the audio device code from the inside out, with FakeDeviceLayer in place of real
// hardware. Picking comes first: a device, then its rate, channel count and ring size from the
// ranges it offers. Then the input and output callbacks run directly on small rings, and last
// AudioIo joins the parts. Microphone frames pass through the input callback into the capture
// ring, and playback samples pass through their ring to the speaker channels. Both callbacks
// report through a shared StreamStats. This helper builds an f32 range, with buffer limits only
// when a largest buffer is given.
StreamConfigRange f32(std::uint32_t lo, std::uint32_t hi, std::uint16_t channels,
                      std::optional<std::uint32_t> max_buffer = std::nullopt) {
  return {lo,        hi, channels, SampleFormat::F32, max_buffer ? std::optional<std::uint32_t>(16) : std::nullopt,
          max_buffer};
}

// When rate is absent an error is expected, and channels and ring are not looked at.
struct PickCase {
  const char* what;
  std::uint32_t native;
  std::vector<StreamConfigRange> ranges;
  std::optional<std::uint32_t> rate;  // absent: NoF32
  std::uint16_t channels;
  std::size_t ring;
};

TEST(PickSide, ChoosesRateChannelsAndRingFromTheRanges) {
  // The native rate is tried first, then 48 kHz, and only f32 ranges count. Among the ranges that
  // fit, the fewest channels win, then the earliest. The tie case shows which one was taken by its
  // ring: 512 frames give 9600, while the second range would have given 12032.
  const std::vector<PickCase> cases = {
      {"native 44.1 kHz covered", 44100, {f32(44100, 44100, 2)}, 44100, 2, 8820},
      {"native 44.1 kHz, f32 only at 48 kHz",
       44100,
       {{44100, 44100, 1, SampleFormat::I16, {}, {}}, f32(48000, 48000, 2)},
       48000,
       2,
       9600},
      {"no f32 at either rate", 44100, {{8000, 96000, 1, SampleFormat::I16, {}, {}}, f32(96000, 96000, 1)}, {}, 0, 0},
      {"fewest channels wins", 48000, {f32(8000, 96000, 2), f32(8000, 96000, 1, 4096)}, 48000, 1, 12032},
      {"tie: the first range", 48000, {f32(8000, 96000, 1, 512), f32(8000, 96000, 1, 4096)}, 48000, 1, 9600},
      {"ring from a 4096-frame callback at 44.1 kHz", 44100, {f32(44100, 44100, 1, 4096)}, 44100, 1, 11720},
      {"callback larger than the rate", 8000, {f32(8000, 8000, 1, 65536)}, 8000, 1, 16640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceLayer layer;
    layer.add({"Mic", "m", StreamConfig{c.native, 2}, std::nullopt, c.ranges, {}});
    layer.set_default(Direction::Input, "Mic");
    // True asks for the input side, and no name means the default device.
    auto side = device::pick_side(layer, true, std::nullopt);
    if (!c.rate) {
      ASSERT_FALSE(side);
      EXPECT_EQ(side.error().message(),
                "input device has no f32 config at its native rate or 48 kHz; choose another default device");
      continue;
    }
    ASSERT_TRUE(side) << side.error().message();
    EXPECT_EQ(side->rate, *c.rate);
    // Keeps the device's own rate even where the stream runs at another, as in the case that falls
    // back from 44.1 to 48 kHz.
    EXPECT_EQ(side->native_rate, c.native);
    EXPECT_EQ(side->channels, c.channels);
    EXPECT_EQ(side->ring, c.ring);
    EXPECT_EQ(side->name, "Mic");
    EXPECT_EQ(side->id, "m");
    EXPECT_TRUE(side->input);
  }
}

// The expected sizes are the larger of 200 ms and two callbacks plus 80 ms. At 48000 that is 9600
// against 2 * 4096 + 3840 = 12032, so the second wins; with 512 frames it is 4864, so 9600 stands.
// A callback is counted as at most one second: 65536 frames at 8000 Hz give 2 * 8000 + 640 =
// 16640, as in the table above.
TEST(PickSide, RingCapacityTable) {
  EXPECT_EQ(device::ring_capacity(48000, std::nullopt), 9600u);
  EXPECT_EQ(device::ring_capacity(48000, 4096), 12032u);
  EXPECT_EQ(device::ring_capacity(44100, 4096), 11720u);
  EXPECT_EQ(device::ring_capacity(48000, 512), 9600u);
  EXPECT_EQ(device::ring_capacity(44100, std::nullopt), 8820u);
}

TEST(PickSide, FailuresCarryTheSideAndTheLayerText) {
  FakeDeviceLayer layer;
  // No device has been added yet, so there is no default to find.
  auto none = device::pick_side(layer, false, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no default output device");

  layer.add({"Spk", std::nullopt, std::nullopt, StreamConfig{48000, 2}, {}, {}});
  layer.set_default(Direction::Output, "Spk");
  // The device is still found as the default; reading its config is what fails, and the side is
  // put in front of the layer's text.
  layer.fail_config("Spk", "busy");
  auto config = device::pick_side(layer, false, std::nullopt);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "output device: busy");
}

TEST(PickDevice, NamedDeviceExactMatchElseDefaultWithWarning) {
  log::CaptureSink sink;
  FakeDeviceLayer layer;
  layer.add({"USB Mic", "usb", StreamConfig{48000, 1}, std::nullopt, {}, {}});
  layer.add({"Built-in", "builtin", StreamConfig{48000, 1}, StreamConfig{48000, 2}, {}, {}});
  layer.set_default(Direction::Input, "Built-in");
  layer.set_default(Direction::Output, "Built-in");

  auto exact = device::pick_device(layer, true, std::string("USB Mic"));
  ASSERT_TRUE(exact.device);
  EXPECT_EQ(device::device_name(layer, *exact.device), "USB Mic");
  EXPECT_FALSE(exact.fell_back);

  // A name matching only a device of the other direction, or differing in case, falls back.
  for (const char* name : {"usb mic", "Nope"}) {
    // Falling back still yields a device; fell_back is how the caller learns that it isn't the one
    // asked for.
    auto picked = device::pick_device(layer, true, std::string(name));
    ASSERT_TRUE(picked.device);
    EXPECT_EQ(device::device_name(layer, *picked.device), "Built-in");
    EXPECT_TRUE(picked.fell_back);
  }
  // The device exists but has no output config, so as an output it counts as missing.
  EXPECT_TRUE(device::pick_device(layer, false, std::string("USB Mic")).fell_back);

  auto side = device::pick_side(layer, true, std::string("Gone"));
  ASSERT_TRUE(side);
  EXPECT_EQ(side->name, "Built-in");
  auto warnings = sink.with_message("chosen audio device not present, using the default");
  // The fallbacks through pick_device above added no warning; this one comes from pick_side.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("side"), "input");
  EXPECT_EQ(warnings[0].field("device"), "Gone");

  // The ids are those of the defaults that would be used instead, with the missing choice reported
  // beside them.
  auto [ids, missing] = device::target_ids(layer, DeviceChoice{std::string("Gone"), std::nullopt, false});
  EXPECT_TRUE(missing);
  EXPECT_EQ(ids.input, "builtin");
  EXPECT_EQ(ids.output, "builtin");
  EXPECT_EQ(ids.output_rate, 48000u);
  auto [named, named_missing] = device::target_ids(layer, DeviceChoice{std::string("USB Mic"), std::nullopt, true});
  EXPECT_FALSE(named_missing);
  EXPECT_EQ(named.input, "usb");
}

TEST(Devices, ListsBothDirectionsAndLogsDefaults) {
  log::CaptureSink sink;
  FakeDeviceLayer layer;
  layer.add({"Headset", "hs", StreamConfig{16000, 1}, StreamConfig{48000, 2}, {}, {}});
  layer.add({"Speaker", std::nullopt, std::nullopt, StreamConfig{44100, 2}, {}, {}});
  // The new entry has no output config, so Headset drops out of the outputs but keeps its first
  // place among the inputs.
  layer.add({"Headset", "dup", StreamConfig{48000, 1}, std::nullopt, {}, {}});  // replaces in place
  layer.add({"Mic", "mic", StreamConfig{48000, 1}, std::nullopt, {}, {}});
  layer.set_default(Direction::Input, "Mic");
  layer.set_default(Direction::Output, "Speaker");

  auto lists = device::list_devices(layer);
  EXPECT_EQ(lists.inputs, (std::vector<std::string>{"Headset", "Mic"}));
  EXPECT_EQ(lists.outputs, (std::vector<std::string>{"Speaker"}));

  // A device without an id is known by its name.
  EXPECT_EQ(device::default_ids(layer), (DeviceIds{std::string("mic"), std::string("Speaker"), 48000u, 44100u}));

  device::log_devices(layer);
  auto present = sink.with_message("audio device present");
  // Entries come in the order the devices were added, which puts Speaker at index 1.
  ASSERT_EQ(present.size(), 3u);
  EXPECT_EQ(present[1].field("name"), "Speaker");
  EXPECT_EQ(present[1].field("id"), "Speaker");
  EXPECT_EQ(present[1].field("output_rate"), "44100");
  EXPECT_EQ(present[1].field("input_rate"), "none");
  EXPECT_EQ(present[1].field("default_output"), "true");
  EXPECT_EQ(present[1].field("default_input"), "false");
  EXPECT_EQ(present[2].field("default_input"), "true");

  layer.fail_listing("server gone");
  // Clears the earlier entries so that the counts below cover the failed listing alone.
  sink.clear();
  lists = device::list_devices(layer);
  // A failed listing gives empty lists and a logged line for each direction, not an error to the
  // caller.
  EXPECT_TRUE(lists.inputs.empty());
  EXPECT_TRUE(lists.outputs.empty());
  EXPECT_EQ(sink.with_message("can't list input devices: server gone").size(), 1u);
  EXPECT_EQ(sink.with_message("can't list output devices: server gone").size(), 1u);
  device::log_devices(layer);
  EXPECT_EQ(sink.with_message("can't list audio devices: server gone").size(), 1u);
}

TEST(DebugForms, NameTheTypeAndFields) {
  // Text values are quoted with inner quotes escaped, and absent values print as None.
  EXPECT_EQ(debug_string(DeviceIds{std::string("a\"b"), std::nullopt, 48000u, std::nullopt}),
            "DeviceIds { input: Some(\"a\\\"b\"), output: None, input_rate: Some(48000), output_rate: None }");
  EXPECT_EQ(debug_string(DeviceChoice{std::nullopt, std::string("Spk"), true}),
            "DeviceChoice { input: None, output: Some(\"Spk\"), aec: true }");
}

// The callbacks on their own, with a ring and stats made here.
TEST(InputCallback, KeepsTheFirstChannelCountsDropsAndPeaks) {
  auto stats = std::make_shared<StreamStats>();
  // A clock that stands still between the callback and the checks makes the time stamps exact.
  const rt::ManualClock clock;
  stats->clock.store(&clock);
  // Room for four samples against six frames below, so two must be lost.
  auto [producer, consumer] = rt::spsc_ring<float>(4);
  auto callback = device::build_input(stats, std::move(producer), 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Left and right alternate. The right channel is 9.0 throughout, so any leak from it would show
  // in the peak or in the ring.
  std::vector<float> stereo = {0.1f, 9.0f, -0.5f, 9.0f, nan, 9.0f, 0.2f, 9.0f, -0.7f, 9.0f, 0.3f, 9.0f};
  callback(stereo, std::chrono::milliseconds(70));
  // Delivered now, the newest sample taken as long before as the layer says.
  const std::int64_t now = std::chrono::nanoseconds(clock.now().time_since_epoch()).count();
  EXPECT_EQ(stats->input_last_ns, now);
  // The 70 ms passed to the callback are taken off the delivery time, in nanoseconds.
  EXPECT_EQ(stats->input_taken_ns, now - 70'000'000);
  // Frames, not samples: 12 values in two channels make 6.
  EXPECT_EQ(stats->input_last_frames, 6u);
  EXPECT_EQ(stats->input_frames, 6u);
  EXPECT_EQ(stats->input_callbacks, 1u);
  // The ring keeps the oldest four, so the lost samples are the last two, -0.7 and 0.3.
  EXPECT_EQ(stats->input_dropped, 2u);
  // The lost samples count for the peak, the right channel and not-a-number do not.
  EXPECT_FLOAT_EQ(StreamStats::take_peak(stats->input_peak), 0.7f);
  // Taking the peak also resets it, so a second take finds zero.
  EXPECT_EQ(StreamStats::take_peak(stats->input_peak), 0.0f);
  std::vector<float> got(4);
  ASSERT_EQ(consumer.pop_slice(got), 4u);
  EXPECT_EQ(got[0], 0.1f);
  EXPECT_EQ(got[1], -0.5f);
  // Not-a-number passes through to the ring unchanged. It isn't equal even to itself, hence isnan.
  EXPECT_TRUE(std::isnan(got[2]));
  EXPECT_EQ(got[3], 0.2f);
}

TEST(OutputCallback, WaitsForTwentyMillisecondsAndRefillsAfterAnUnderrun) {
  auto stats = std::make_shared<StreamStats>();
  auto [producer, consumer] = rt::spsc_ring<float>(9600);
  // One channel, a ring of 9600 and 48000 Hz, at which 20 ms is 960 samples.
  auto callback = device::build_output(stats, std::move(consumer), 1, 9600, 48000);
  // Filled with -1 so that a sample the callback failed to write would stand out.
  std::vector<float> buffer(512, -1.0f);
  auto push = [&](std::size_t n, float value) {
    std::vector<float> samples(n, value);
    ASSERT_EQ(producer.push_slice(samples), n);
  };

  push(959, 0.5f);
  callback(buffer);  // below the 960-sample threshold: silence, nothing taken
  EXPECT_EQ(buffer, std::vector<float>(512, 0.0f));
  EXPECT_EQ(stats->output_callbacks, 1u);
  EXPECT_EQ(stats->output_played_frames, 0u);
  // One more sample reaches 960 exactly, and playing starts.
  push(1, 0.5f);
  callback(buffer);
  EXPECT_EQ(buffer, std::vector<float>(512, 0.5f));
  EXPECT_EQ(stats->output_played_frames, 512u);
  // 960 - 512 leaves 448. That is below the threshold, but the threshold counts only while
  // waiting, so playing goes on.
  EXPECT_EQ(producer.occupied_len(), 448u);

  // Drain to 300, then a callback plays those 300, zero-fills 212 and counts one underrun.
  std::vector<float> drain(148);
  callback(std::span<float>(drain));
  EXPECT_EQ(producer.occupied_len(), 300u);
  callback(buffer);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0.5f), 300);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0.0f), 212);
  EXPECT_EQ(stats->underruns, 1u);
  EXPECT_FLOAT_EQ(StreamStats::take_peak(stats->output_peak), 0.5f);

  // Waiting again for 960.
  push(959, 0.25f);
  callback(buffer);
  EXPECT_EQ(buffer, std::vector<float>(512, 0.0f));
  // Silent frames count as well: four callbacks of 512 and one of 148 make 2196.
  EXPECT_EQ(stats->output_frames, 512u * 4 + 148);
  EXPECT_EQ(stats->output_last_frames, 512u);
}

TEST(ErrorCallback, ClassifiesStreamErrors) {
  auto stats = std::make_shared<StreamStats>();
  auto callback = device::error_callback(stats);
  callback(StreamErrorKind::Xrun);
  callback(StreamErrorKind::Xrun);
  callback(StreamErrorKind::Other);
  EXPECT_EQ(stats->xruns, 2u);
  EXPECT_EQ(stats->other_errors, 1u);
  // Xruns and unclassified errors are counted, but the stream goes on.
  EXPECT_FALSE(stats->failed);
  for (auto kind :
       {StreamErrorKind::RouteChanged, StreamErrorKind::DeviceNotAvailable, StreamErrorKind::ConfigInvalid}) {
    // New stats for each kind, since a flag set by one would hide a kind that fails to set it.
    auto fresh = std::make_shared<StreamStats>();
    device::error_callback(fresh)(kind);
    EXPECT_TRUE(fresh->failed);
  }
}

class AudioIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ranges offer f32 in stereo alone, so the microphone has to be opened with two channels.
    layer_.add({"Stereo Mic", "sm", StreamConfig{44100, 2}, std::nullopt, {f32(8000, 96000, 2)}, {}});
    // No ranges are listed, and the speaker opens with its own rate and channel count.
    layer_.add({"Speaker", "spk", std::nullopt, StreamConfig{48000, 2}, {}, {}});
    layer_.set_default(Direction::Input, "Stereo Mic");
    layer_.set_default(Direction::Output, "Speaker");
  }
  FakeDeviceLayer layer_;
};

TEST_F(AudioIoTest, OpensBothDirectionsAndMovesSamplesThroughTheRings) {
  log::CaptureSink sink;
  auto io = AudioIo::open_with(layer_, DeviceChoice{});
  ASSERT_TRUE(io) << io.error().message();
  EXPECT_EQ(io->input_name, "Stereo Mic");
  EXPECT_EQ(io->output_name, "Speaker");
  EXPECT_EQ(io->ids, (DeviceIds{std::string("sm"), std::string("spk"), 44100u, 48000u}));
  EXPECT_EQ(io->input_rate, 44100u);
  // 200 ms at each side's rate: 44100 / 5 here and 48000 / 5 for playback.
  EXPECT_EQ(io->capture.capacity(), 8820u);
  EXPECT_EQ(io->playback.capacity(), 9600u);
  auto streams = layer_.streams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].config.channels, 2u);  // the only f32 range is stereo
  EXPECT_TRUE(streams[0].started && streams[1].started);
  auto built = sink.with_message("input stream built");
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].field("ring"), "8820");
  EXPECT_EQ(built[0].field("max_callback"), "none");
  EXPECT_EQ(sink.with_message("output stream built").size(), 1u);
  EXPECT_TRUE(sink.with_message("device rate changed while opening").empty());

  // Only the left channel of the stereo microphone reaches the ring.
  ASSERT_TRUE(layer_.run_input(std::vector<float>{0.1f, 0.9f, 0.2f, 0.9f}));
  std::vector<float> got(4, 0.0f);
  // Four values in stereo are two frames, so two samples arrive although there is room for four.
  EXPECT_EQ(io->capture.pop_slice(got), 2u);
  EXPECT_EQ(got[0], 0.1f);
  EXPECT_EQ(got[1], 0.2f);

  // Each played sample goes to both speaker channels.
  std::vector<float> frame(960, 0.5f);
  io->playback.push_slice(frame);
  auto played = layer_.run_output(4);
  // Four frames over two channels make eight values.
  EXPECT_EQ(played, std::vector<float>(8, 0.5f));

  // A device that goes away fails the open streams.
  EXPECT_FALSE(io->stats->failed);
  layer_.remove("Speaker");
  EXPECT_TRUE(io->stats->failed);

  io = std::unexpected(AudioError::NoDefault{Direction::Input});  // dropping stops the streams
  EXPECT_TRUE(layer_.streams().empty());
}

TEST_F(AudioIoTest, BuildAndStartFailuresNameTheSideAndReleaseTheStreams) {
  struct Case {
    bool build;
    Direction direction;
    const char* message;
  };
  for (const auto& c : std::vector<Case>{{true, Direction::Input, "input device: no permission"},
                                         {true, Direction::Output, "output device: no permission"},
                                         {false, Direction::Input, "input device: no permission"},
                                         {false, Direction::Output, "output device: no permission"}}) {
    // A new layer for each case, so an injected failure doesn't carry over to the next.
    FakeDeviceLayer layer;
    layer.add({"Mic", "m", StreamConfig{48000, 1}, std::nullopt, {}, {}});
    layer.add({"Spk", "s", std::nullopt, StreamConfig{48000, 2}, {}, {}});
    layer.set_default(Direction::Input, "Mic");
    layer.set_default(Direction::Output, "Spk");
    if (c.build) {
      layer.fail_build(c.direction, "no permission");
    } else {
      layer.fail_start(c.direction, "no permission");
    }
    auto io = AudioIo::open_with(layer, DeviceChoice{});
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().message(), c.message);
    // Covers both directions: whichever side failed, the other side's stream must not stay open
    // either.
    EXPECT_TRUE(layer.streams().empty());
  }
}

TEST_F(AudioIoTest, OutputOnlyOpenHasANeverWrittenCaptureRing) {
  log::CaptureSink sink;
  auto io = AudioIo::open_output(layer_, DeviceChoice{});
  ASSERT_TRUE(io);
  EXPECT_EQ(io->input_name, "");
  // With no microphone there is no input rate to report, so the field holds the output's rate.
  EXPECT_EQ(io->input_rate, 48000u);
  // The ring exists so that the capture end is valid, and the smallest size is enough as nothing
  // fills it.
  EXPECT_EQ(io->capture.capacity(), 1u);
  EXPECT_EQ(io->ids, (DeviceIds{std::nullopt, std::string("spk"), std::nullopt, 48000u}));
  EXPECT_EQ(layer_.streams().size(), 1u);
  // False means the layer has no input stream to deliver to.
  EXPECT_FALSE(layer_.run_input(std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(sink.with_message("output stream built (microphone closed)").size(), 1u);
}

TEST_F(AudioIoTest, RateChangeWhileOpeningIsReportedNotFailed) {
  log::CaptureSink sink;
  // The hook runs when a stream starts, after the rates were picked, which makes the picked rate
  // out of date.
  layer_.on_start([&] { layer_.set_rate("Speaker", Direction::Output, 44100); });
  auto io = AudioIo::open_with(layer_, DeviceChoice{});
  ASSERT_TRUE(io);
  // The stream keeps the rate it was built with; the new one shows up in the warning alone.
  EXPECT_EQ(io->output_rate, 48000u);
  auto changed = sink.with_message("device rate changed while opening");
  ASSERT_EQ(changed.size(), 1u);
  // The native rate is the one read while picking, the device rate the one read after opening.
  EXPECT_EQ(changed[0].field("output_native_rate"), "48000");
  EXPECT_EQ(changed[0].field("output_stream_rate"), "48000");
  EXPECT_EQ(changed[0].field("output_device_rate"), "44100");
  EXPECT_EQ(changed[0].field("input_device_rate"), "44100");  // the stereo microphone's own rate
  EXPECT_EQ(changed[0].field("input"), "Stereo Mic");
}

// Streams that note, as they stop, whether the owner still held the stats they share with it.
class StatsWatchingStreams final : public AudioStreams {
 public:
  StatsWatchingStreams(std::shared_ptr<StreamStats> stats, std::vector<std::string>& stops, std::string name)
      : stats_(std::move(stats)), stops_(stops), name_(std::move(name)) {}
  ~StatsWatchingStreams() override {
    // This object holds one reference, so a count above one means that the AudioIo has not let go
    // of its stats yet.
    stops_.push_back(name_ + (stats_.use_count() > 1 ? " stopped, stats held" : " stopped, stats released"));
  }

 private:
  std::shared_ptr<StreamStats> stats_;
  // Refers to the test's own list, which must outlive the streams because the destructor writes to
  // it.
  std::vector<std::string>& stops_;
  std::string name_;
};

TEST(AudioIoOwnership, ReplacingOrDroppingStopsTheStreamsBeforeTheEndsGo) {
  std::vector<std::string> stops;
  auto watched = [&](const std::string& name) {
    AudioIo io;
    io.stats = std::make_shared<StreamStats>();
    io.streams = std::make_unique<StatsWatchingStreams>(io.stats, stops, name);
    return io;
  };
  {
    AudioIo io = watched("first");
    // Assigning has to stop the old streams before the old stats are replaced. In the other order
    // the count would be down to one and the note would say "released".
    io = watched("second");
    EXPECT_EQ(stops, std::vector<std::string>{"first stopped, stats held"});
  }
  // Leaving the scope must keep the same order: the second streams stop while their stats are
  // still held.
  EXPECT_EQ(stops, (std::vector<std::string>{"first stopped, stats held", "second stopped, stats held"}));
}

}  // namespace
}  // namespace dovrin::audio
