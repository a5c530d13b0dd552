// The voice test's audio thread on the fake device layer, its processing thread, and its files.

#include <fstream>

#include <gtest/gtest.h>

#include "appcore/backend/test_audio.h"
#include "runtime/log.h"
#include "tests/appcore/backend/fixture.h"

namespace dovrin::appcore::testing {
namespace {

using voice_test::TestCmd;
using voice_test::TestMsg;

// Drives the test's audio by hand, one pass at a time, with a fake device layer and a manual clock
// in place of a thread and real time. Commands go in through one bounded channel and results come
// out through another, so each test decides exactly when audio arrives and when messages are read.
class TestAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_ = fake_layer();
    auto engine = audio::AudioEngine::with_choice({}, layer_, nullptr, clock_);
    ASSERT_TRUE(engine) << engine.error().message();
    auto [cmd_tx, cmd_rx] = rt::bounded<TestCmd>(8);
    auto [tx, rx] = rt::bounded<Bg>(capacity_);
    // A second sender for the result channel, copied before tx is moved away below. A test can use
    // it to take up room in the channel.
    filler_ = tx;
    commands_ = std::move(cmd_tx);
    results_ = std::move(rx);
    audio_.emplace(std::move(*engine), std::move(cmd_rx), std::move(tx), session::WakeFn{});
  }

  // One pass with `frames` captured frames of `value` waiting.
  void pass(std::size_t frames, float value = 0.25f) {
    for (std::size_t i = 0; i < frames; ++i) {
      // 960 samples are 20 ms at 48 kHz, the same span that the clock advances per pass. A pass
      // with 3 frames therefore delivers 60 ms of sound in 20 ms of clock time, which shortens the
      // long recordings.
      const std::vector<float> frame(960, value);
      ASSERT_TRUE(layer_->run_input(frame));
    }
    clock_.advance(20ms);
    // The pass must return true, meaning that the audio goes on. Afterwards one block of 960
    // samples is pulled from the output, which is what moves a playing clip forward.
    ASSERT_TRUE(audio_->pass(clock_.now()));
    (void)layer_->run_output(960);
  }
  // Empties the result channel, which also makes room for messages that are waiting. Anything
  // other than a test message would make std::get throw.
  std::vector<TestMsg> drain() {
    std::vector<TestMsg> out;
    while (auto m = results_.try_recv()) out.push_back(std::get<Bg::Test>(std::move(m->value)).msg);
    return out;
  }
  // Picks out the messages of one kind, each with the run it belongs to, in the order they
  // arrived.
  template <typename T>
  static std::vector<std::pair<std::optional<std::uint64_t>, T>> only(const std::vector<TestMsg>& msgs) {
    std::vector<std::pair<std::optional<std::uint64_t>, T>> out;
    for (const auto& m : msgs) {
      if (const auto* t = std::get_if<T>(&m.value)) out.emplace_back(m.run, *t);
    }
    return out;
  }

  // Read once, in SetUp, so a derived fixture has to change it before calling the base version.
  std::size_t capacity_ = 64;
  rt::ManualClock clock_;
  std::shared_ptr<audio::FakeDeviceLayer> layer_;
  rt::Sender<TestCmd> commands_;
  rt::Receiver<Bg> results_;
  rt::Sender<Bg> filler_;
  // Declared last and so destroyed first, while the layer, the clock and the channel ends it was
  // built with still exist.
  std::optional<backend::TestAudio> audio_;
};

TEST_F(TestAudioTest, RecordsExactly480000SamplesAndARestartBeginsAgain) {
  ASSERT_TRUE(commands_.try_send(TestCmd{TestCmd::Record{1}}));
  // Run 1 gets 10 x 3 x 960 = 28,800 samples at 0.1. The different value lets the check below find
  // any of them left in run 2.
  for (int i = 0; i < 10; ++i) pass(3, 0.1f);
  EXPECT_FALSE(only<TestMsg::Level>(drain()).empty());
  ASSERT_TRUE(commands_.try_send(TestCmd{TestCmd::Record{2}}));
  std::vector<TestMsg> seen;
  // Each pass adds 2,880 samples, so 480,000 are reached in the 167th pass; the limit of 200 only
  // stops a recording that never completes.
  for (int i = 0; i < 200 && only<TestMsg::Recorded>(seen).empty(); ++i) {
    pass(3, 0.5f);
    for (auto& m : drain()) seen.push_back(std::move(m));
  }
  const auto recorded = only<TestMsg::Recorded>(seen);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].first, std::optional<std::uint64_t>(2));
  ASSERT_EQ(recorded[0].second.samples.size(), 480'000u);
  // Nothing of the first run's 0.1 frames is in the recording.
  EXPECT_TRUE(std::ranges::all_of(recorded[0].second.samples, [](float s) { return s > 0.4f; }));
  EXPECT_EQ(recorded[0].second.device, "Mic");
  EXPECT_EQ(recorded[0].second.rate, 48'000u);
  for (const auto& [run, level] : only<TestMsg::Level>(seen)) {
    EXPECT_EQ(run, std::optional<std::uint64_t>(2));
    // Strictly less: the full count is announced by Recorded and not by a last Level.
    EXPECT_LT(level.recorded, 480'000u);
  }
}

// The first clip is cut off by the second after one pass, and a clip that was replaced must not
// report an end.
TEST_F(TestAudioTest, APlayReplacesTheClipAndOnlyTheLastOneReportsItsEnd) {
  auto clip = std::make_shared<const std::vector<float>>(2000, 0.3f);
  ASSERT_TRUE(commands_.try_send(TestCmd{TestCmd::Play{4, 0, clip}}));
  pass(0);
  ASSERT_TRUE(commands_.try_send(TestCmd{TestCmd::Play{4, 1, clip}}));
  // Five passes pull 4,800 samples, enough for the 2,000 of the second clip and also for what was
  // left of the first. A first clip still playing would thus have reported its end as well.
  for (int i = 0; i < 5; ++i) pass(0);
  const auto done = only<TestMsg::PlaybackDone>(drain());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].second.index, 1u);
  EXPECT_EQ(done[0].first, std::optional<std::uint64_t>(4));
}

class FullChannelTest : public TestAudioTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which creates the channel with this capacity.
    capacity_ = 1;
    TestAudioTest::SetUp();
  }
};

// A finished recording must not be lost when the result channel is full. It is held back until
// there is room, and messages that come after it may not overtake it.
TEST_F(FullChannelTest, ARecordingWaitsForRoomAheadOfLaterMessages) {
  ASSERT_TRUE(commands_.try_send(TestCmd{TestCmd::Record{1}}));
  // 500 frames: the recording completes in the 167th pass, while the channel is full.
  for (int i = 0; i < 166; ++i) {
    pass(3);
    drain();
  }
  // Takes the only place in the channel. So far 166 x 2,880 = 478,080 samples are recorded, 1,920
  // short, and the next pass completes the recording with nowhere to send it.
  ASSERT_TRUE(filler_.try_send(Bg{Bg::Test{TestMsg{std::nullopt, TestMsg::Failed{"filler"}}}}));
  pass(3);
  EXPECT_EQ(audio_->queued(), 1u);
  // Ten samples fit into a single output block, so this clip ends almost at once, while the
  // recording may still be waiting.
  auto clip = std::make_shared<const std::vector<float>>(10, 0.3f);
  ASSERT_TRUE(commands_.try_send(TestCmd{TestCmd::Play{1, 7, clip}}));
  pass(0);
  std::vector<std::size_t> kinds;
  // Each drain frees the one place and the following pass can fill it again, so the held messages
  // come out one by one in their order.
  for (int i = 0; i < 4; ++i) {
    for (const auto& m : drain()) kinds.push_back(m.value.index());
    pass(0);
  }
  for (const auto& m : drain()) kinds.push_back(m.value.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{5, 1, 4}));  // the filler, Recorded, then PlaybackDone
}

TEST_F(BackendFixture, NoAudioServerReportsTheFailureWithoutARun) {
  auto s = setup();
  s.audio = {};
  // A socket path that doesn't exist in the test's own directory, so opening fails whether or not
  // the machine runs a sound server.
  s.audio.pulse_server = "unix:" + (root_ / "no-such-socket").string();
  auto& b = make(std::move(s));
  b.test_open({});
  // The test counts as open although its devices can't be, so the failure has a screen to be shown
  // on until test_close.
  EXPECT_TRUE(b.test_is_open());
  poll_until([&](const auto&) { return !tests_.empty(); });
  ASSERT_EQ(tests_.size(), 1u);
  // The failure comes from opening the devices, before any recording was asked for, so there is no
  // run to attach it to.
  EXPECT_FALSE(tests_[0].run);
  const auto* failed = std::get_if<TestMsg::Failed>(&tests_[0].value);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->error.starts_with("open audio devices: ")) << failed->error;
  // Copied, because failed points into tests_, which grows below and may then move its elements.
  const std::string error = failed->error;
  // Until the screen closes, each recording asked for gets the same failure; other commands nothing.
  b.test_send(TestCmd{TestCmd::Stop{}});
  b.test_send(TestCmd{TestCmd::Stop{}});
  b.test_send(TestCmd{TestCmd::Record{2}});
  poll_until([&](const auto&) { return tests_.size() >= 2; });
  // Two messages in all: the first failure and the answer to Record. The Stop commands were sent
  // ahead of it, and an answer to either would have raised the count.
  ASSERT_EQ(tests_.size(), 2u);
  // Even the repeated failure carries no run, although the recording was asked for as run 2.
  EXPECT_FALSE(tests_[1].run);
  ASSERT_TRUE(std::holds_alternative<TestMsg::Failed>(tests_[1].value));
  EXPECT_EQ(std::get<TestMsg::Failed>(tests_[1].value).error, error);
  b.test_close();
  EXPECT_FALSE(b.test_is_open());
}

TEST_F(BackendFixture, ProcessingReportsProgressStepsAndTheClips) {
  auto& b = make();
  voice_test::Processor process = [](const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
                                     const std::function<void(float)>& progress) {
    // The processor reports five fractions but only the steps at 0.02 and 0.041 are passed on,
    // which keeps a chatty processor from flooding the messages.
    for (float f : {0.01f, 0.019f, 0.02f, 0.035f, 0.041f}) progress(f);
    std::vector<voice_test::Clip> clips;
    // One clip per mode, in the order of the modes; the two modes given below must come back as
    // two clips.
    for (std::size_t i = 0; i < modes.size(); ++i) clips.push_back(std::make_shared<const std::vector<float>>(samples));
    return std::expected<std::vector<voice_test::Clip>, std::string>(std::move(clips));
  };
  b.test_process(3, std::vector<float>(100, 0.5f), {audio::NsMode::off(), audio::NsMode::light()}, process);
  poll_until([&](const auto&) {
    return std::ranges::any_of(tests_,
                               [](const TestMsg& m) { return std::holds_alternative<TestMsg::Processed>(m.value); });
  });
  std::vector<float> progress;
  for (const auto& m : tests_) {
    EXPECT_EQ(m.run, std::optional<std::uint64_t>(3));
    if (const auto* p = std::get_if<TestMsg::Progress>(&m.value)) progress.push_back(p->fraction);
  }
  EXPECT_EQ(progress, (std::vector<float>{0.02f, 0.041f}));
  // Processed is the last message, after all the progress, so a reader can take it as the end of
  // the run.
  const auto& processed = std::get<TestMsg::Processed>(tests_.back().value);
  ASSERT_TRUE(processed.clips);
  EXPECT_EQ(processed.clips->size(), 2u);
}

TEST_F(BackendFixture, ResultAndWavsAreWrittenAndReadBack) {
  auto& b = make();
  voice_test::TestResult result{.timestamp = 1700000000,
                                .labels = {{"A", "strong:100", true, false}, {"B", "off", false, true}},
                                .atten_db = 100.0f,
                                .input_device = "Mic",
                                .input_rate = 48000,
                                .app_version = "0.14.1",
                                .git_hash = "abcdef1"};
  auto path = b.save_result(result);
  ASSERT_TRUE(path) << path.error();
  std::ifstream json(*path);
  const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
  // Compared as a whole, which fixes the order of the keys, the two-space indent, the decimal in
  // 100.0 and the absence of a newline at the end.
  EXPECT_EQ(text,
            "{\n  \"timestamp\": 1700000000,\n  \"labels\": [\n    {\n      \"label\": \"A\",\n      \"mode\": "
            "\"strong:100\",\n      \"best\": true,\n      \"robotic\": false\n    },\n    {\n      \"label\": \"B\",\n"
            "      \"mode\": \"off\",\n      \"best\": false,\n      \"robotic\": true\n    }\n  ],\n  \"atten_db\": "
            "100.0,\n  \"input_device\": \"Mic\",\n  \"input_rate\": 48000,\n  \"app_version\": \"0.14.1\",\n  "
            "\"git_hash\": \"abcdef1\"\n}");

  std::vector<voice_test::Clip> clips;
  // Three clips for two labels: the third has no entry in the result and shows how such a clip is
  // named.
  for (int i = 0; i < 3; ++i)
    clips.push_back(std::make_shared<const std::vector<float>>(480'000, 0.1f * static_cast<float>(i + 1)));
  auto folder = b.save_wavs(result, clips);
  ASSERT_TRUE(folder) << folder.error();
  // The name joins timestamp, label and mode, with the colon of "strong:100" turned into a dash. A
  // clip without a label gets the next letter and "unknown".
  const auto a = *folder / "1700000000-A-strong-100.wav";
  ASSERT_TRUE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(*folder / "1700000000-B-off.wav"));
  EXPECT_TRUE(std::filesystem::exists(*folder / "1700000000-C-unknown.wav"));

  std::ifstream in(a, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](std::size_t at) {
    // WAV numbers are little-endian. The casts to unsigned char keep bytes from 0x80 up from being
    // sign-extended, which would set all the higher bits.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                             << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  ASSERT_GT(bytes.size(), 56u);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 8, 4), "WAVE");
  EXPECT_EQ(u16(20), 3u);  // IEEE float
  EXPECT_EQ(u16(22), 1u);  // mono
  EXPECT_EQ(u32(24), 48'000u);
  EXPECT_EQ(u16(34), 32u);
  // The RIFF size leaves out its own first 8 bytes, the tag and the size field.
  EXPECT_EQ(u32(4), bytes.size() - 8);
  ASSERT_EQ(std::string(bytes.data() + 48, 4), "data");
  // Four bytes per 32-bit sample: 480,000 x 4 = 1,920,000. The samples start right behind this
  // field, at byte 56.
  EXPECT_EQ(u32(52), 480'000u * 4);
  float first = 0;
  std::memcpy(&first, bytes.data() + 56, 4);
  EXPECT_FLOAT_EQ(first, 0.1f);

  // The user's voice is theirs alone: the folder 0700 (and the configuration folder this created), every
  // file 0600, whatever the process's umask allows.
  namespace fs = std::filesystem;
  // Masking with perms::all keeps the set-id and sticky bits in the comparison, so a stray one
  // fails the check too.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(*folder), fs::perms::owner_all);
  EXPECT_EQ(mode(folder->parent_path()), fs::perms::owner_all);
  const auto expect_private_files = [&] {
    for (const auto& entry : fs::directory_iterator(*folder)) {
      EXPECT_EQ(mode(entry.path()), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
    }
  };
  expect_private_files();
  // What an earlier version left readable to others is narrowed when written again.
  fs::permissions(*folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Writing to the same names again must reset the mode of a folder and files that already exist,
  // and not only of those it creates.
  ASSERT_TRUE(b.save_wavs(result, clips));
  EXPECT_EQ(mode(*folder), fs::perms::owner_all);
  expect_private_files();

  // An empty list of clips is no error.
  auto none = b.save_wavs(result, {});
  ASSERT_TRUE(none);
  Backend without(session::WakeFn{}, std::nullopt, setup());
  // Without a configuration directory there is nowhere to write, and here the caller is told so,
  // while saving the settings stays silent.
  EXPECT_EQ(without.save_result(result), std::unexpected(std::string("no config directory on this system")));
}

}  // namespace
}  // namespace dovrin::appcore::testing
