/*
 * Drives the blind test from recording through processing and listening to the reveal. User
 * actions enter through act and thread messages through apply; both use std::visit to pick the
 * overload of on for the variant's type, which changes the flow in place. A recording gets a new
 * run number, its samples come back in a message, and the shuffled modes go to the caller for
 * processing, whose clips then open the listening phase. Actions reach the audio thread and the
 * result files through the port, and the application's settings through the returned events.
 */
#include "appcore/voice_test/test_flow.h"

#include <fmt/format.h>

#include "appcore/voice_test/shuffle.h"
#include "runtime/identity.h"

namespace dovrin::appcore::voice_test {

std::string app_version() { return std::string(identity::kVersion); }

std::string label_name(std::size_t index) {
  // Index 0 gives 65, "A"; index 63 gives 128, which is encoded as the bytes 0xC2 0x80.
  const auto code = static_cast<unsigned char>((65 + index) % 256);
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // Codes 128..255 are the characters U+0080..U+00FF: two bytes in UTF-8.
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

TestResult reveal(const std::vector<audio::NsMode>& modes, const TestFlow& flow, const std::string& input_device,
                  std::uint32_t input_rate, std::uint64_t timestamp, float atten_db) {
  TestResult result;
  result.timestamp = timestamp;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    result.labels.push_back(
        {label_name(i), modes[i].text(), flow.best == i, i < flow.robotic.size() && flow.robotic[i]});
  }
  result.atten_db = atten_db;
  result.input_device = input_device;
  result.input_rate = input_rate;
  result.app_version = app_version();
  result.git_hash = git_hash();
  return result;
}

void TestFlow::reset() {
  const std::uint64_t kept = run;
  // The assignment below overwrites every member, so the pool is moved out first and put back
  // afterwards.
  auto buffers = std::move(clip_buffers);
  *this = TestFlow{};
  run = kept;
  clip_buffers = std::move(buffers);
}

std::uint64_t TestFlow::start_recording() {
  best.reset();
  playing.reset();
  notice.reset();
  robotic.clear();
  recorded.clear();
  input_device.clear();
  modes.clear();
  clips.clear();
  input_rate = 0;
  phase.value = Phase::Recording{};
  return ++run;
}

namespace {

using Modes = std::optional<std::vector<audio::NsMode>>;

// What a message of the test's audio threads does to the flow: a finished recording shuffles the
// available modes with the core's generator and returns them (processing starts).
struct Shuffle {
  const std::vector<audio::NsMode>& available;
  std::uint64_t& rng;
};

Modes on(TestFlow& f, TestMsg::Level&& m, Shuffle&) {
  if (f.phase.is<Phase::Recording>()) f.phase.value = Phase::Recording{m.recorded, m.level_db};
  return std::nullopt;
}

Modes on(TestFlow& f, TestMsg::Recorded&& m, Shuffle& shuffle) {
  if (!f.phase.is<Phase::Recording>()) return std::nullopt;
  f.recorded = std::move(m.samples);
  f.input_device = std::move(m.device);
  f.input_rate = m.rate;
  // The shuffle works on a copy, so available keeps its order, while rng advances for the next
  // test.
  f.modes = voice_test::shuffle(shuffle.available, shuffle.rng);
  // From here on marks are accepted, since SetBest and SetRobotic check their label against this
  // size.
  f.robotic.assign(f.modes.size(), false);
  f.best.reset();
  f.clips.clear();
  f.notice.reset();
  f.phase.value = Phase::Processing{};
  return f.modes;
}

Modes on(TestFlow& f, TestMsg::Progress&& m, Shuffle&) {
  if (f.phase.is<Phase::Processing>()) f.phase.value = Phase::Processing{m.fraction};
  return std::nullopt;
}

Modes on(TestFlow& f, TestMsg::Processed&& m, Shuffle&) {
  // A failure ends the test in whatever phase it arrives. Clips are taken only during Processing
  // and with one per mode, because modes and clips share their index.
  if (!m.clips) {
    f.playing.reset();
    f.phase.value = Phase::Failed{std::move(m.clips.error())};
  } else if (f.phase.is<Phase::Processing>() && m.clips->size() == f.modes.size()) {
    f.clips = std::move(*m.clips);
    f.phase.value = Phase::Listening{};
  }
  return std::nullopt;
}

Modes on(TestFlow& f, TestMsg::PlaybackDone&& m, Shuffle&) {
  // If clip 1 has replaced clip 0, a late message for clip 0 leaves playing at 1.
  if (f.playing == m.index) f.playing.reset();
  return std::nullopt;
}

Modes on(TestFlow& f, TestMsg::Failed&& m, Shuffle&) {
  f.playing.reset();
  f.phase.value = Phase::Failed{std::move(m.error)};
  return std::nullopt;
}

// What a user action needs besides the flow, and the reducer's events it produces.
struct Acting {
  TestPort& port;
  float atten_db;
  std::uint64_t unix_secs;
  std::vector<Event>& events;
};

void on(TestFlow& f, const TestAction::Record&, Acting& a) {
  a.port.send(TestCmd{TestCmd::Record{f.start_recording()}});
}

void on(TestFlow& f, const TestAction::Play& play, Acting& a) {
  // Clips are filled only by a successful Processed message, so before that no label passes this
  // check.
  if (play.label >= f.clips.size()) return;
  f.playing = play.label;
  a.port.send(TestCmd{TestCmd::Play{f.run, play.label, f.clips[play.label]}});
}

void on(TestFlow& f, const TestAction::Stop&, Acting& a) {
  f.playing.reset();
  a.port.send(TestCmd{TestCmd::Stop{}});
}

void on(TestFlow& f, const TestAction::SetBest& set, Acting&) {
  if (set.label < f.robotic.size()) f.best = set.label;
}

void on(TestFlow& f, const TestAction::SetRobotic& set, Acting&) {
  if (set.label < f.robotic.size()) f.robotic[set.label] = set.on;
}

void on(TestFlow& f, const TestAction::Reveal&, Acting& a) {
  if (!f.phase.is<Phase::Listening>()) return;
  TestResult result = reveal(f.modes, f, f.input_device, f.input_rate, a.unix_secs, a.atten_db);
  // A failed save still reveals: its error text becomes the notice, and the result lives on in the
  // phase for SaveWavs.
  const auto saved = a.port.save_result(result);
  f.notice = saved ? saved->string() : fmt::format("not saved: {}", saved.error());
  f.phase.value = Phase::Revealed{std::move(result)};
}

void on(TestFlow& f, const TestAction::SaveWavs&, Acting& a) {
  // The pointer leads into the phase, so the phase must not be reassigned while revealed is in
  // use.
  const auto* revealed = f.phase.get_if<Phase::Revealed>();
  if (!revealed) return;
  const auto saved = a.port.save_wavs(revealed->result, f.clips);
  f.notice = saved ? fmt::format("WAVs in {}", saved->string()) : fmt::format("WAVs not saved: {}", saved.error());
}

void on(TestFlow& f, const TestAction::UseWinner&, Acting& a) {
  if (!f.best || *f.best >= f.modes.size()) return;
  const audio::NsMode mode = f.modes[*f.best];
  switch (mode.kind) {
    case audio::NsMode::Kind::Off: a.events.emplace_back(Event::SetNs{NsKind::Off}); break;
    case audio::NsMode::Kind::Light: a.events.emplace_back(Event::SetNs{NsKind::Light}); break;
    case audio::NsMode::Kind::Strong:
      // Strong sends the attenuation ahead of the mode; the other kinds leave that setting
      // untouched.
      a.events.emplace_back(Event::SetAtten{a.atten_db});
      a.events.emplace_back(Event::SetNs{NsKind::Strong});
      break;
  }
}

void on(TestFlow&, const TestAction::Close&, Acting& a) {
  a.port.send(TestCmd{TestCmd::Stop{}});
  a.events.emplace_back(Event::CloseVoiceTest{});
}

}  // namespace

std::optional<std::vector<audio::NsMode>> TestFlow::apply(TestMsg msg, const std::vector<audio::NsMode>& available,
                                                          std::uint64_t& rng) {
  // This check stands before the dispatch, so the handlers test at most the phase and never the
  // run.
  if (msg.run && *msg.run != run) return std::nullopt;
  Shuffle shuffle{available, rng};
  return std::visit([&](auto&& m) { return on(*this, std::move(m), shuffle); }, std::move(msg.value));
}

std::vector<Event> TestFlow::act(const TestAction& action, TestPort& port, float atten_db, std::uint64_t unix_secs) {
  std::vector<Event> events;
  // Acting only borrows the port and the event list, which outlive the visit; handlers append
  // events in the order the caller receives them.
  Acting acting{port, atten_db, unix_secs, events};
  std::visit([&](const auto& a) { on(*this, a, acting); }, action.value);
  return events;
}

}  // namespace dovrin::appcore::voice_test
