// The core object in real time: its real backend against the in-process test server, sessions and the
// voice test on the fake device layer, settings in a temporary configuration directory.

#include "appcore/core/core.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "client/audio/models.h"
#include "tests/appcore/backend/fixture.h"

namespace dovrin::appcore {
namespace {

using namespace std::chrono_literals;
using voice_test::Phase;

// The seed is the wall time in nanoseconds, modulo 2^64, XORed with kMix. A result of 0 is
// replaced by 1, and a time before the epoch counts as 1 ns, so {-1, 999'999'999} and {-5000, 0}
// both give 1 ^ kMix, which ends in 14 instead of 15.
TEST(CoreSeedTest, TheSeedRule) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15;
  struct Case {
    WallTime wall;
    std::uint64_t seed;
  };
  // kMix is 11'400'714'819'323'198'485, so the first row's time is {11'400'714'819, 323'198'485}:
  // the XOR leaves 0, which becomes 1. The second row's XOR leaves 1 by itself, so two different
  // times share a seed.
  const std::vector<Case> cases = {
      {{static_cast<std::int64_t>(kMix / 1'000'000'000), static_cast<std::uint32_t>(kMix % 1'000'000'000)}, 1},
      {{static_cast<std::int64_t>((kMix ^ 1) / 1'000'000'000), static_cast<std::uint32_t>((kMix ^ 1) % 1'000'000'000)},
       1},
      {{-1, 999'999'999}, 0x9E3779B97F4A7C14},
      {{-5000, 0}, 0x9E3779B97F4A7C14},
      {{0, 0}, kMix},
      {{1, 2}, 1'000'000'002 ^ kMix},
      // 2^64 ns wraps to 0.
      {{18'446'744'073, 709'551'616}, kMix},
  };
  for (const auto& c : cases) EXPECT_EQ(seed_from(c.wall), c.seed) << c.wall.secs << "." << c.wall.nanos;
  EXPECT_EQ(unix_seconds({-1, 5}), 0u);
  EXPECT_EQ(unix_seconds({1700000000, 5}), 1700000000u);
}

// Gives each test its own directory, server and fake audio layer, but no core: a test calls make()
// itself, after it has prepared the settings file or the layer. Time moves only when a test ticks,
// so the state is read on the thread that ticks the core, between calls.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("dovrin-core-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, and a leftover settings.json would be loaded by the next
    // core.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    testserver::ServerConfig config;
    config.seed = testserver::demo_seed();
    auto server = testserver::TestServer::start(std::move(config));
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    layer_ = testing::fake_layer();
  }
  void TearDown() override {
    // The core goes first, while the server it may be connected to and the directory it writes to
    // are still there.
    core_.reset();
    server_.reset();
    std::filesystem::remove_all(root_);
  }

  // Returns a reference that is valid until the next make() or core_.reset(). The new core is
  // built before the assignment destroys the old one, so a test that needs the old one gone first
  // calls core_.reset() itself.
  Core& make(std::optional<std::filesystem::path> config_dir) {
    CoreSetup setup;
    setup.backend.audio = testing::fake_audio(layer_);
    setup.backend.downloads_dir = std::optional(root_ / "Downloads");  // the start's sweep stays in here
    // The fixed clock makes the first seed and the names of the voice test's result files known in
    // advance.
    setup.wall = [] { return WallTime{1'700'000'000, 0}; };
    core_ = std::make_unique<Core>(session::WakeFn{}, std::move(config_dir), std::move(setup));
    return *core_;
  }
  Core& make() { return make(root_ / "config"); }

  // Ticks every 5 ms until `done`; `limit` only guards against a hang, so it is far beyond what a
  // starved machine takes.
  bool tick_until(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // The tick comes before the check, so `done` sees what this tick brought in, and even a
      // condition that already holds costs one tick.
      core_->tick(std::chrono::steady_clock::now());
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void apply(Event e) {
    std::vector<Event> events;
    events.push_back(std::move(e));
    core_->apply(std::move(events), std::chrono::steady_clock::now());
  }
  void connect() {
    apply(Event::Connect{"127.0.0.1:" + std::to_string(server_->port()), "ann", "t"});
    ASSERT_TRUE(tick_until([&] { return core_->state.connected(); })) << core_->state.error.value_or("");
  }
  std::string settings_file() const {
    // A missing file gives an empty string, so a search for a key in it ends in npos and the
    // caller's check fails.
    std::ifstream in(root_ / "config" / "settings.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path root_;
  std::unique_ptr<testserver::TestServer> server_;
  std::shared_ptr<audio::FakeDeviceLayer> layer_;
  std::unique_ptr<Core> core_;
};

TEST_F(CoreTest, AFreshCoreListsTheDevicesOnce) {
  auto& core = make();
  EXPECT_EQ(core.rng, seed_from({1'700'000'000, 0}));
  EXPECT_EQ(core.state.screen, Screen::Connect);
  EXPECT_TRUE(core.test.phase.is<Phase::Idle>());
  std::size_t listed = 0;
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Polls the backend directly instead of ticking the core, so that the events reach this count.
  while (std::chrono::steady_clock::now() < until && listed == 0) {
    for (const auto& e : core.backend.poll().events) listed += e.get_if<Event::DevicesListed>() ? 1 : 0;
    std::this_thread::sleep_for(5ms);
  }
  // A repeated listing could come after the first one, so wait a little and poll once more before
  // insisting on exactly one.
  std::this_thread::sleep_for(100ms);
  for (const auto& e : core.backend.poll().events) listed += e.get_if<Event::DevicesListed>() ? 1 : 0;
  EXPECT_EQ(listed, 1u);
}

TEST_F(CoreTest, ALostLinkWaitsASecondAndRejoinsTheLastVoiceChannel) {
  auto& core = make();
  connect();
  const auto voice_it =
      std::ranges::find(core.state.channels, proto::control::ChannelKind::Voice, &proto::control::ChannelInfo::kind);
  ASSERT_NE(voice_it, core.state.channels.end());
  const std::uint32_t voice = voice_it->id;
  apply(Event::Join{voice});
  // Waits for the server's own list, not the core's state: the join must have arrived there before
  // the link is cut, and the id for the cut comes from that list.
  ASSERT_TRUE(tick_until([&] {
    const auto users = server_->users();
    return users.size() == 1 && users.front().channel_id == voice;
  }));
  ASSERT_TRUE(server_->close_control(server_->users().front().id));
  ASSERT_TRUE(tick_until([&] { return core.state.conn.is<Conn::Waiting>(); }));
  const auto lost = std::chrono::steady_clock::now();
  ASSERT_TRUE(tick_until([&] { return core.state.connected(); }));
  // `lost` is taken once the waiting state has been seen, a little after the loss itself, so the
  // bound is 900 ms and not the full second.
  EXPECT_GE(std::chrono::steady_clock::now() - lost, 900ms);
  EXPECT_EQ(core.state.voice_channel, voice);
  ASSERT_TRUE(tick_until([&] {
    const auto users = server_->users();
    return users.size() == 1 && users.front().channel_id == voice;
  }));
}

TEST_F(CoreTest, TheSameRefusalTwiceSetsTheNoticeEachTime) {
  auto& core = make();
  connect();
  constexpr std::uint32_t kNoSuchChannel = 4'000'000'000;  // the test server refuses a join of it
  for (int attempt = 1; attempt <= 2; ++attempt) {
    apply(Event::Join{kNoSuchChannel});
    // A new join clears the old notice at once, before any tick. Without this check the second
    // round's wait could be satisfied by the first round's text.
    EXPECT_EQ(core.state.error, std::nullopt) << "attempt " << attempt;
    ASSERT_TRUE(tick_until([&] { return core.state.error.has_value(); })) << "attempt " << attempt;
    EXPECT_EQ(core.state.error, "no such voice channel") << "attempt " << attempt;
    EXPECT_EQ(core.state.voice_channel, std::nullopt);
  }

  const auto voice_it =
      std::ranges::find(core.state.channels, proto::control::ChannelKind::Voice, &proto::control::ChannelInfo::kind);
  ASSERT_NE(voice_it, core.state.channels.end());
  const std::uint32_t voice = voice_it->id;
  apply(Event::Join{voice});
  // Both sides must agree: the server has put the user in the channel, and the core's user list
  // shows it. Only then does an empty error mean that the join was accepted, not merely
  // unanswered.
  ASSERT_TRUE(tick_until([&] {
    const auto users = server_->users();
    return users.size() == 1 && users.front().channel_id == voice && core.state.users.contains(users.front().id) &&
           core.state.users.at(users.front().id).channel_id == voice;
  }));
  EXPECT_EQ(core.state.error, std::nullopt);
  EXPECT_EQ(core.state.voice_channel, voice);
}

TEST_F(CoreTest, ASearchRoundTrip) {
  auto& core = make();
  connect();
  // The blanks around the word are part of the test: the results have to contain `notes`, not the
  // padded text.
  apply(Event::Search{"  notes ", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(tick_until([&] { return !core.state.searches.pending; }));
  EXPECT_FALSE(core.state.searches.error);
  ASSERT_FALSE(core.state.searches.results.empty());
  for (const auto& r : core.state.searches.results) {
    EXPECT_NE(r.line.text.find("notes"), std::string::npos) << r.line.text;
    EXPECT_TRUE(r.channel_id == 10 || r.channel_id == 11) << r.channel_id;
  }
  EXPECT_TRUE(core.state.searches.in_flight.empty());
}

TEST_F(CoreTest, ExitWhileConnectedKeepsAutomaticConnection) {
  {
    auto& core = make();
    connect();
    // Shutting down with a live connection is not the same as a Disconnect event: the flag stays
    // on and is saved, so the next core starts with it. The Disconnect further down does turn it
    // off.
    core.shutdown(true);
    EXPECT_TRUE(core.state.settings.auto_connect);
    EXPECT_NE(settings_file().find("\"auto_connect\": true"), std::string::npos) << settings_file();
    core_.reset();
  }
  auto& core = make();
  EXPECT_TRUE(core.state.settings.auto_connect);
  connect();
  apply(Event::Disconnect{});
  core.shutdown(true);
  EXPECT_NE(settings_file().find("\"auto_connect\": false"), std::string::npos) << settings_file();
}

TEST_F(CoreTest, ShutdownSavesOnlyWhenAskedAndWithAConfigDirectory) {
  {
    auto& core = make();
    core.state.settings.name = "zoe";
    core.shutdown(false);
    EXPECT_FALSE(std::filesystem::exists(root_ / "config" / "settings.json"));
    core_.reset();
  }
  {
    auto& core = make();
    core.state.settings.name = "zoe";
    core.shutdown(true);
    EXPECT_NE(settings_file().find("\"name\": \"zoe\""), std::string::npos) << settings_file();
    core_.reset();
  }
  auto& core = make(std::nullopt);
  core.shutdown(true);  // nothing to write to, and nothing fails
  // A core on the real directory still reads `zoe`, so the shutdown without a directory left the
  // earlier file as it was. This make() also destroys the object behind `core`.
  EXPECT_EQ(make().state.settings.name, "zoe");
}

TEST_F(CoreTest, ACorruptSettingsFileIsKeptAsideByTheFirstSave) {
  const std::string corrupt = R"({"server": "10.9.8.7:47000", "name": "mine", "token": "T", "auto_connect": tru)";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // make() reads it.
  std::ofstream(root_ / "config" / "settings.json") << corrupt;
  auto& core = make();
  // The result is the defaults, not a mix: the server and name in the readable part of the file
  // are not taken over.
  EXPECT_EQ(core.state.settings, Settings{});
  // The user is told where the old file goes, until the notice is dismissed.
  EXPECT_EQ(core.state.settings_kept, (root_ / "config" / "settings.json.corrupt").string());
  apply(Event::SetSounds{false});  // a change the backend saves at once
  const auto kept = [&] {
    std::ifstream in(root_ / "config" / "settings.json.corrupt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(kept(), corrupt);
  EXPECT_NE(settings_file().find("\"sounds\": false"), std::string::npos) << settings_file();
  EXPECT_TRUE(core.state.settings_kept.has_value());
  apply(Event::DismissSettingsNotice{});
  EXPECT_EQ(core.state.settings_kept, std::nullopt);
  core.shutdown(true);  // the exit's save leaves the kept file alone
  EXPECT_EQ(kept(), corrupt);
  core_.reset();
  EXPECT_EQ(make().state.settings_kept, std::nullopt) << "a good file needs no notice";
}

TEST_F(CoreTest, TheVoiceTestAudioFollowsTheScreen) {
  auto& core = make();
  std::vector<Event> both;
  both.emplace_back(Event::OpenVoiceTest{});
  both.emplace_back(Event::CloseVoiceTest{});
  // Both events go in one batch, so the audio must end up closed without a tick in between.
  core.apply(std::move(both), std::chrono::steady_clock::now());
  EXPECT_FALSE(core.backend.test_is_open());
  EXPECT_EQ(core.state.screen, Screen::Connect);

  apply(Event::OpenVoiceTest{});
  EXPECT_TRUE(core.backend.test_is_open());
  // The run number and the failed phase are marks that a reset would disturb. The real reopening
  // further down puts the phase back to Idle but keeps the run at 7.
  core.test.run = 7;
  core.test.phase.value = Phase::Failed{"earlier"};
  apply(Event::OpenVoiceTest{});  // already there: neither a reset nor a second open
  EXPECT_EQ(core.test.phase, (Phase{Phase::Failed{"earlier"}}));
  core.test_action({TestAction::Close{}}, std::chrono::steady_clock::now());
  EXPECT_FALSE(core.backend.test_is_open());
  EXPECT_EQ(core.state.screen, Screen::Connect);
  apply(Event::OpenVoiceTest{});
  EXPECT_TRUE(core.test.phase.is<Phase::Idle>());
  EXPECT_EQ(core.test.run, 7u);
  core.shutdown(false);
  EXPECT_FALSE(core.backend.test_is_open());
}

TEST_F(CoreTest, AVoiceTestEndToEnd) {
  using audio::models::ModelFile;
  if (audio::models::file(ModelFile::RnnoiseStd).empty() || audio::models::file(ModelFile::DfnEncoder).empty()) {
    GTEST_SKIP() << "built without the noise-suppression models";
  }
  auto& core = make();
  // The 30 dB set here come back in the strong mode of the clips and in the name of its WAV file.
  core.state.settings.atten_db = 30.0f;
  apply(Event::OpenVoiceTest{});
  ASSERT_TRUE(core.backend.test_is_open());
  core.test_action({TestAction::Record{}}, std::chrono::steady_clock::now());
  EXPECT_EQ(core.test.run, 1u);
  // Ten seconds of a tone, fed in 20 ms frames at about twice real time until the recording is complete;
  // the bound is in samples, so a slow machine only makes it take longer.
  std::vector<float> frame(960);
  std::size_t fed = 0;
  while (core.test.phase.is<Phase::Recording>() && fed < 4 * voice_test::kRecordSamples) {
    // `fed` counts samples across frames, so the sine runs on without a jump where a new frame
    // starts. A step of 0.05 rad at 48 kHz is 0.05 * 48000 / (2 * pi), about 382 Hz.
    for (std::size_t i = 0; i < frame.size(); ++i, ++fed) frame[i] = 0.2f * std::sin(0.05f * static_cast<float>(fed));
    layer_->run_input(frame);
    core.tick(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(core.test.phase.is<Phase::Processing>()) << core.test.phase.value.index();
  EXPECT_EQ(core.test.recorded.size(), voice_test::kRecordSamples);
  EXPECT_EQ(core.test.input_device, "Mic");
  EXPECT_EQ(core.test.input_rate, 48000u);
  // Three suppression modes over ten seconds of sound: seconds of work that a loaded machine stretches.
  ASSERT_TRUE(tick_until([&] { return !core.test.phase.is<Phase::Processing>(); }, 120s));
  // The message is evaluated only if the assertion fails, so std::get is not reached in the good
  // case, where the phase does not hold Failed.
  ASSERT_TRUE(core.test.phase.is<Phase::Listening>()) << std::get<Phase::Failed>(core.test.phase.value).error;
  ASSERT_EQ(core.test.clips.size(), 3u);
  // The test does not rely on the order of the modes: it compares them as a permutation here and
  // looks up the strong one's position below. That position picks the winner and also gives the
  // label in the WAV's name.
  std::vector<audio::NsMode> sorted = core.test.modes;
  EXPECT_TRUE(std::ranges::is_permutation(
      sorted, std::vector<audio::NsMode>{audio::NsMode::off(), audio::NsMode::light(), audio::NsMode::strong(30.0f)}));
  for (const auto& clip : core.test.clips) EXPECT_EQ(clip->size(), voice_test::kRecordSamples);

  core.test_action({TestAction::Play{1}}, std::chrono::steady_clock::now());
  EXPECT_EQ(core.test.playing, 1u);
  core.test_action({TestAction::Stop{}}, std::chrono::steady_clock::now());
  const auto strong = std::ranges::find(core.test.modes, audio::NsMode::Kind::Strong, &audio::NsMode::kind);
  const auto best = static_cast<std::uint64_t>(strong - core.test.modes.begin());
  core.test_action({TestAction::SetBest{best}}, std::chrono::steady_clock::now());
  core.test_action({TestAction::Reveal{}}, std::chrono::steady_clock::now());
  ASSERT_TRUE(core.test.phase.is<Phase::Revealed>());
  const auto result_file = root_ / "config" / "voice-tests" / "1700000000.json";
  EXPECT_EQ(core.test.notice, result_file.string());
  EXPECT_TRUE(std::filesystem::exists(result_file));

  core.test_action({TestAction::SaveWavs{}}, std::chrono::steady_clock::now());
  EXPECT_EQ(core.test.notice, "WAVs in " + (root_ / "config" / "voice-tests").string());
  const std::string strong_wav = "1700000000-" + voice_test::label_name(best) + "-strong-30.wav";
  EXPECT_TRUE(std::filesystem::exists(root_ / "config" / "voice-tests" / strong_wav)) << strong_wav;

  core.state.settings.ns = NsKind::Off;
  // Off and 55 both differ from the winner, which is strong at 30 dB. Using the winner changes the
  // kind of suppression only; the attenuation in the settings stays at 55.
  core.state.settings.atten_db = 55.0f;
  core.test_action({TestAction::UseWinner{}}, std::chrono::steady_clock::now());
  EXPECT_EQ(core.state.settings.ns, NsKind::Strong);
  EXPECT_EQ(core.state.settings.atten_db, 55.0f);
}

TEST_F(CoreTest, ARevealWithoutAConfigDirectoryStillReveals) {
  auto& core = make(std::nullopt);
  // The state is set by hand to what the reveal works on: the listening phase, one mode and one
  // `robotic` entry to match it. No recording is needed.
  core.test.phase.value = Phase::Listening{};
  core.test.modes = {audio::NsMode::off()};
  core.test.robotic = {false};
  core.test_action({TestAction::Reveal{}}, std::chrono::steady_clock::now());
  EXPECT_TRUE(core.test.phase.is<Phase::Revealed>());
  EXPECT_EQ(core.test.notice, "not saved: no config directory on this system");
}

TEST_F(CoreTest, WithoutAudioDevicesTheVoiceTestShowsTheFailure) {
  // Set before the core exists, so the layer already refuses input when the voice test needs its
  // devices. The failure then shows up through the ticks as the Failed phase.
  layer_->fail_build(audio::Direction::Input, "no audio server");
  auto& core = make();
  apply(Event::OpenVoiceTest{});
  core.test_action({TestAction::Record{}}, std::chrono::steady_clock::now());
  ASSERT_TRUE(tick_until([&] { return core.test.phase.is<Phase::Failed>(); }));
  EXPECT_TRUE(std::get<Phase::Failed>(core.test.phase.value).error.starts_with("open audio devices: "))
      << std::get<Phase::Failed>(core.test.phase.value).error;
}

}  // namespace
}  // namespace dovrin::appcore
