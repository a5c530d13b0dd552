// The voice-test flow: the shuffle, run numbers, phases, labels, every action's condition and effect,
// and the reveal.

#include "appcore/voice_test/test_flow.h"

#include <gtest/gtest.h>

#include "appcore/voice_test/shuffle.h"

namespace dovrin::appcore::voice_test {
namespace {

using audio::NsMode;

// Drives a TestFlow by hand and checks what comes out of it. Messages go in through apply with a
// run number, the mode list and the generator state, while user actions go in through act with a
// port, an attenuation and a timestamp. Results show up in the flow's phase and fields, in what
// Port recorded and in the events act returns. Most cases begin from listening(), which walks run
// 1 from recording through processing. Seed 1 turns these modes into strong, light, off, and the
// expected labels and winners depend on that order.
const std::vector<NsMode> kModes = {NsMode::off(), NsMode::light(), NsMode::strong(40.0f)};

// Keeps what the flow hands to the audio thread and the files; saves succeed unless told otherwise.
class Port final : public TestPort {
 public:
  void send(TestCmd cmd) override { sent.push_back(std::move(cmd)); }
  std::expected<std::filesystem::path, std::string> save_result(const TestResult& result) override {
    // Recorded before the failure check, so a result whose save fails is still kept here.
    results.push_back(result);
    if (fail) return std::unexpected(*fail);
    // The name comes from the timestamp, which lets a test predict the notice: 1700000000 gives
    // /cfg/voice-tests/1700000000.json.
    return std::filesystem::path("/cfg/voice-tests") / (std::to_string(result.timestamp) + ".json");
  }
  std::expected<std::filesystem::path, std::string> save_wavs(const TestResult&,
                                                              const std::vector<Clip>& clips) override {
    // Stays 0 until a save is asked for, so 0 also proves that the flow did not call this.
    wav_clips = clips.size();
    if (fail) return std::unexpected(*fail);
    return std::filesystem::path("/cfg/voice-tests");
  }

  std::vector<TestCmd> sent;
  std::vector<TestResult> results;
  std::size_t wav_clips = 0;
  // While set, both saves return this text as their error.
  std::optional<std::string> fail;
};

TestMsg msg(std::optional<std::uint64_t> run, decltype(TestMsg::value) value) { return TestMsg{run, std::move(value)}; }

// Each clip is four samples holding its own index, so no two clips have equal contents.
std::vector<Clip> clips_of(std::size_t n) {
  std::vector<Clip> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::make_shared<const std::vector<float>>(4, float(i)));
  return out;
}

// A flow listening to three clips of run 1.
TestFlow listening(std::uint64_t& rng) {
  TestFlow flow;
  // The first start on a fresh flow gives run 1, so the messages below must carry 1 to be
  // accepted.
  flow.start_recording();
  // This step shuffles the modes and so advances the caller's rng.
  EXPECT_TRUE(flow.apply(msg(1, TestMsg::Recorded{std::vector<float>(8, 0.5f), "mic", 44100}), kModes, rng));
  // One clip for each of the three modes; with fewer the flow would stay in Processing.
  flow.apply(msg(1, TestMsg::Processed{clips_of(3)}), kModes, rng);
  EXPECT_TRUE(flow.phase.is<Phase::Listening>());
  return flow;
}

TEST(ShuffleTest, StepsOfTheGenerator) {
  struct Case {
    std::vector<NsMode> modes;
    std::uint64_t seed;
    std::vector<NsMode> shuffled;
    std::uint64_t state;
  };
  const NsMode off = NsMode::off(), light = NsMode::light(), strong = NsMode::strong(100.0f);
  // An empty or single-element list leaves the state at 5, as nothing is drawn. Three modes take
  // two draws: from seed 1 the state passes 0x40822041 and ends at 0x100041060c011441.
  const std::vector<Case> cases = {
      {{}, 5, {}, 5},
      {{light}, 5, {light}, 5},
      {{off, light, strong}, 1, {strong, light, off}, 0x100041060c011441},
      {{off, light, strong}, 0x9E3779B97F4A7C15, {light, strong, off}, 0x64f0eeb9026e6076},
  };
  for (const auto& c : cases) {
    std::uint64_t state = c.seed;
    EXPECT_EQ(shuffle(c.modes, state), c.shuffled);
    EXPECT_EQ(state, c.state);
  }
  std::uint64_t one = 1;
  // Shifts of 13 left, 7 right and 17 left, each xored in: 1 becomes 0x2001, then 0x2041, then
  // 0x40822041.
  EXPECT_EQ(xorshift64(one), 0x40822041u);
}

TEST(TestFlowTest, LabelNames) {
  EXPECT_EQ(label_name(0), "A");
  EXPECT_EQ(label_name(2), "C");
  EXPECT_EQ(label_name(25), "Z");
  // The label is the character 65 + index, wrapped at 256. Index 62 gives 127, the last one-byte
  // character in UTF-8; 63 gives 128 and needs two bytes; 191 gives 256, which wraps to 0; 256
  // wraps back to 65, "A".
  EXPECT_EQ(label_name(62), "\x7F");
  EXPECT_EQ(label_name(63), "\xC2\x80");   // U+0080, written as UTF-8
  EXPECT_EQ(label_name(190), "\xC3\xBF");  // U+00FF
  EXPECT_EQ(label_name(191), std::string(1, '\0'));
  EXPECT_EQ(label_name(256), "A");
}

TEST(TestFlowTest, MessagesOfAnotherRunAreDropped) {
  std::uint64_t rng = 1;
  TestFlow flow;
  EXPECT_EQ(flow.start_recording(), 1u);
  // Starting again while still recording opens a new run, which makes run 1 stale for the messages
  // below.
  EXPECT_EQ(flow.start_recording(), 2u);
  flow.apply(msg(1, TestMsg::Level{4800, -20.0f}), kModes, rng);
  // These are the starting values of a recording, so the level sent for run 1 left no trace.
  EXPECT_EQ(flow.phase, (Phase{Phase::Recording{0, -100.0f}}));
  EXPECT_FALSE(flow.apply(msg(1, TestMsg::Recorded{{1.0f}, "old", 1}), kModes, rng));
  flow.apply(msg(1, TestMsg::Failed{"late"}), kModes, rng);
  EXPECT_TRUE(flow.phase.is<Phase::Recording>());
  // An unchanged state shows that the stale recording did not trigger a shuffle.
  EXPECT_EQ(rng, 1u);

  flow.apply(msg(2, TestMsg::Level{9600, -12.5f}), kModes, rng);
  EXPECT_EQ(flow.phase, (Phase{Phase::Recording{9600, -12.5f}}));
  const auto modes = flow.apply(msg(2, TestMsg::Recorded{{0.25f, 0.5f}, "usb mic", 48000}), kModes, rng);
  ASSERT_TRUE(modes);
  EXPECT_EQ(*modes, flow.modes);
  // The shuffled order from seed 1; clips, labels and marks are all indexed by it.
  EXPECT_EQ(flow.modes, (std::vector<NsMode>{kModes[2], kModes[1], kModes[0]}));
  EXPECT_EQ(flow.recorded, (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(flow.input_device, "usb mic");
  EXPECT_EQ(flow.input_rate, 48000u);
  EXPECT_EQ(flow.robotic, std::vector<bool>(3, false));
  EXPECT_EQ(flow.phase, (Phase{Phase::Processing{0.0f}}));
  // A second recording of the same run is ignored outside Recording.
  EXPECT_FALSE(flow.apply(msg(2, TestMsg::Recorded{{1.0f}, "again", 1}), kModes, rng));

  flow.apply(msg(2, TestMsg::Progress{0.5f}), kModes, rng);
  EXPECT_EQ(flow.phase, (Phase{Phase::Processing{0.5f}}));
  flow.apply(msg(2, TestMsg::Processed{clips_of(2)}), kModes, rng);  // fewer clips than modes
  // The short list is dropped without an error, and the progress stays where it was.
  EXPECT_EQ(flow.phase, (Phase{Phase::Processing{0.5f}}));
  flow.apply(msg(2, TestMsg::Processed{clips_of(3)}), kModes, rng);
  EXPECT_TRUE(flow.phase.is<Phase::Listening>());
  EXPECT_EQ(flow.clips.size(), 3u);
  // Progress that arrives after the clips must not pull the flow back into Processing.
  flow.apply(msg(2, TestMsg::Progress{0.9f}), kModes, rng);
  EXPECT_TRUE(flow.phase.is<Phase::Listening>());

  // A message without a run applies to whatever run is current.
  flow.apply(msg(std::nullopt, TestMsg::Failed{"open audio devices: gone"}), kModes, rng);
  EXPECT_EQ(flow.phase, (Phase{Phase::Failed{"open audio devices: gone"}}));
  // Processing can also end in an error. It replaces the earlier failure text even though the flow
  // has already failed.
  flow.apply(msg(2, TestMsg::Processed{std::unexpected(std::string("noise suppression strong:40: no model"))}), kModes,
             rng);
  EXPECT_EQ(flow.phase, (Phase{Phase::Failed{"noise suppression strong:40: no model"}}));
}

TEST(TestFlowTest, ActionsInTheWrongPhaseOrOutOfRangeDoNothing) {
  std::uint64_t rng = 1;
  Port port;
  TestFlow flow;
  for (const TestAction& a : std::vector<TestAction>{{TestAction::Play{0}},
                                                     {TestAction::SetBest{0}},
                                                     {TestAction::SetRobotic{0, true}},
                                                     {TestAction::Reveal{}},
                                                     {TestAction::SaveWavs{}},
                                                     {TestAction::UseWinner{}}}) {
    EXPECT_TRUE(flow.act(a, port, 40.0f, 1000).empty());
  }
  EXPECT_TRUE(port.sent.empty());
  EXPECT_TRUE(port.results.empty());
  EXPECT_EQ(flow.phase, Phase{});

  // Three clips make 0 to 2 the valid indexes, so 3 is the first one out of range.
  flow = listening(rng);
  flow.act({TestAction::Play{3}}, port, 40.0f, 1000);
  flow.act({TestAction::SetBest{3}}, port, 40.0f, 1000);
  flow.act({TestAction::SetRobotic{3, true}}, port, 40.0f, 1000);
  // The index plays no part here: WAVs can't be saved while listening, before the reveal.
  flow.act({TestAction::SaveWavs{}}, port, 40.0f, 1000);
  EXPECT_FALSE(flow.playing);
  EXPECT_FALSE(flow.best);
  EXPECT_EQ(flow.robotic, std::vector<bool>(3, false));
  EXPECT_EQ(port.wav_clips, 0u);
  // No best mark was set, so there is no winner to turn into events.
  EXPECT_TRUE(flow.act({TestAction::UseWinner{}}, port, 40.0f, 1000).empty());
}

TEST(TestFlowTest, PlayStopMarksRevealAndSave) {
  std::uint64_t rng = 1;
  Port port;
  TestFlow flow = listening(rng);  // modes: strong:40, light, off
  flow.act({TestAction::Play{1}}, port, 40.0f, 1000);
  EXPECT_EQ(flow.playing, 1u);
  ASSERT_EQ(port.sent.size(), 1u);
  const auto* play = std::get_if<TestCmd::Play>(&port.sent[0].value);
  ASSERT_TRUE(play);
  EXPECT_EQ(play->run, 1u);
  EXPECT_EQ(play->index, 1u);
  EXPECT_EQ(play->clip, flow.clips[1]);  // shared, not copied
  std::uint64_t rng_kept = rng;
  // A finish message for a clip other than the one playing must not clear the playing mark.
  flow.apply(msg(1, TestMsg::PlaybackDone{0}), kModes, rng);
  EXPECT_EQ(flow.playing, 1u);
  flow.apply(msg(1, TestMsg::PlaybackDone{1}), kModes, rng);
  EXPECT_FALSE(flow.playing);
  EXPECT_EQ(rng, rng_kept);

  flow.act({TestAction::SetBest{2}}, port, 40.0f, 1000);
  flow.act({TestAction::SetRobotic{0, true}}, port, 40.0f, 1000);
  // The last argument becomes the result's timestamp and, through Port, the file name.
  flow.act({TestAction::Reveal{}}, port, 40.0f, 1700000000);
  const auto* revealed = flow.phase.get_if<Phase::Revealed>();
  ASSERT_TRUE(revealed);
  const TestResult& r = revealed->result;
  EXPECT_EQ(r.timestamp, 1700000000u);
  // Labels follow the shuffled order. The two flags are best and robotic, so C carries the best
  // mark set on index 2 and A the robotic mark set on index 0.
  EXPECT_EQ(r.labels, (std::vector<LabelResult>{
                          {"A", "strong:40", false, true}, {"B", "light", false, false}, {"C", "off", true, false}}));
  EXPECT_EQ(r.atten_db, 40.0f);
  EXPECT_EQ(r.input_device, "mic");
  EXPECT_EQ(r.input_rate, 44100u);
  // A literal, so this line has to change together with the app version.
  EXPECT_EQ(r.app_version, "0.14.1");
  EXPECT_EQ(r.git_hash.size(), 7u);
  EXPECT_EQ(port.results, std::vector<TestResult>{r});
  EXPECT_EQ(flow.notice, "/cfg/voice-tests/1700000000.json");

  // Marks stay changeable after the reveal; the result keeps them as they were.
  flow.act({TestAction::SetBest{0}}, port, 40.0f, 1000);
  EXPECT_EQ(flow.best, 0u);
  // Index 2 is still best in the stored result although the live mark has moved to 0.
  EXPECT_TRUE(flow.phase.get_if<Phase::Revealed>()->result.labels[2].best);
  flow.act({TestAction::Reveal{}}, port, 40.0f, 1000);  // only from Listening
  EXPECT_EQ(port.results.size(), 1u);

  flow.act({TestAction::SaveWavs{}}, port, 40.0f, 1000);
  EXPECT_EQ(port.wav_clips, 3u);
  EXPECT_EQ(flow.notice, "WAVs in /cfg/voice-tests");
  port.fail = "no config directory on this system";
  flow.act({TestAction::SaveWavs{}}, port, 40.0f, 1000);
  EXPECT_EQ(flow.notice, "WAVs not saved: no config directory on this system");

  // Emptied so that the two commands counted below come from Stop and Close alone.
  port.sent.clear();
  EXPECT_TRUE(flow.act({TestAction::Stop{}}, port, 40.0f, 1000).empty());
  // Close does two things: it sends Stop to the audio side and returns the event that closes the
  // test.
  const auto close = flow.act({TestAction::Close{}}, port, 40.0f, 1000);
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TestCmd::Stop>(port.sent[1].value));
  ASSERT_EQ(close.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Event::CloseVoiceTest>(close[0].value));

  // Record starts run 2 from any phase and forgets everything of run 1.
  flow.act({TestAction::Record{}}, port, 40.0f, 1000);
  EXPECT_EQ(flow.run, 2u);
  EXPECT_EQ(flow.phase, (Phase{Phase::Recording{}}));
  EXPECT_TRUE(flow.clips.empty() && flow.modes.empty() && flow.robotic.empty() && !flow.best && !flow.notice);
  // The two stops are still in the list, so the record command is the last entry.
  const auto* record = std::get_if<TestCmd::Record>(&port.sent.back().value);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->run, 2u);
}

TEST(TestFlowTest, ARevealWhoseSaveFailsStillReveals) {
  std::uint64_t rng = 1;
  Port port;
  port.fail = "/cfg/voice-tests: Permission denied";
  TestFlow flow = listening(rng);
  flow.act({TestAction::Reveal{}}, port, 12.5f, 0);
  EXPECT_TRUE(flow.phase.is<Phase::Revealed>());
  // The save error lands in the notice, after a prefix, and does not hold back the reveal.
  EXPECT_EQ(flow.notice, "not saved: /cfg/voice-tests: Permission denied");
}

TEST(TestFlowTest, UseWinnerSetsTheWinningMode) {
  struct Case {
    std::size_t best;  // into strong:40, light, off
    std::vector<std::string> events;
  };
  // A strong winner needs its attenuation set as well, and that event comes before the mode.
  const std::vector<Case> cases = {{0, {"SetAtten", "SetNs"}}, {1, {"SetNs"}}, {2, {"SetNs"}}};
  for (const auto& c : cases) {
    std::uint64_t rng = 1;
    Port port;
    TestFlow flow = listening(rng);
    // 33 differs from the 40 inside the strong mode, so the check on SetAtten shows that the value
    // comes from act's argument and not from the mode.
    flow.act({TestAction::SetBest{c.best}}, port, 33.0f, 0);
    const auto events = flow.act({TestAction::UseWinner{}}, port, 33.0f, 0);
    std::vector<std::string> names;
    for (const auto& e : events) names.emplace_back(e.name());
    EXPECT_EQ(names, c.events);
    const auto* ns = std::get_if<Event::SetNs>(&events.back().value);
    ASSERT_TRUE(ns);
    EXPECT_EQ(ns->mode, (std::vector<NsKind>{NsKind::Strong, NsKind::Light, NsKind::Off})[c.best]);
    if (c.best == 0) {
      EXPECT_EQ(std::get<Event::SetAtten>(events[0].value).db, 33.0f);
    }
  }
}

TEST(TestFlowTest, ResetKeepsTheRunNumber) {
  std::uint64_t rng = 1;
  TestFlow flow = listening(rng);
  flow.reset();
  // Keeping the number means the next recording gets 2, so late messages of run 1 can't match it.
  EXPECT_EQ(flow.run, 1u);
  EXPECT_EQ(flow.phase, Phase{});
  EXPECT_TRUE(flow.clips.empty());
}

}  // namespace
}  // namespace dovrin::appcore::voice_test
