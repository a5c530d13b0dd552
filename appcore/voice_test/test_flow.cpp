#include "appcore/voice_test/test_flow.h"

#include <fmt/format.h>

#include "appcore/voice_test/shuffle.h"

namespace dovrin::appcore::voice_test {

std::string app_version() { return "0.14.1"; }

std::string label_name(std::size_t index) {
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

std::optional<std::vector<audio::NsMode>> TestFlow::apply(TestMsg msg, const std::vector<audio::NsMode>& available,
                                                          std::uint64_t& rng) {
  if (msg.run && *msg.run != run) return std::nullopt;
  return std::visit(
      [&](auto&& m) -> std::optional<std::vector<audio::NsMode>> {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, TestMsg::Level>) {
          if (phase.is<Phase::Recording>()) phase.value = Phase::Recording{m.recorded, m.level_db};
        } else if constexpr (std::is_same_v<T, TestMsg::Recorded>) {
          if (!phase.is<Phase::Recording>()) return std::nullopt;
          recorded = std::move(m.samples);
          input_device = std::move(m.device);
          input_rate = m.rate;
          modes = shuffle(available, rng);
          robotic.assign(modes.size(), false);
          best.reset();
          clips.clear();
          notice.reset();
          phase.value = Phase::Processing{};
          return modes;
        } else if constexpr (std::is_same_v<T, TestMsg::Progress>) {
          if (phase.is<Phase::Processing>()) phase.value = Phase::Processing{m.fraction};
        } else if constexpr (std::is_same_v<T, TestMsg::Processed>) {
          if (!m.clips) {
            playing.reset();
            phase.value = Phase::Failed{std::move(m.clips.error())};
          } else if (phase.is<Phase::Processing>() && m.clips->size() == modes.size()) {
            clips = std::move(*m.clips);
            phase.value = Phase::Listening{};
          }
        } else if constexpr (std::is_same_v<T, TestMsg::PlaybackDone>) {
          if (playing == m.index) playing.reset();
        } else if constexpr (std::is_same_v<T, TestMsg::Failed>) {
          playing.reset();
          phase.value = Phase::Failed{std::move(m.error)};
        }
        return std::nullopt;
      },
      std::move(msg.value));
}

std::vector<Event> TestFlow::act(const TestAction& action, TestPort& port, float atten_db, std::uint64_t unix_secs) {
  std::vector<Event> events;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, TestAction::Record>) {
          port.send(TestCmd{TestCmd::Record{start_recording()}});
        } else if constexpr (std::is_same_v<T, TestAction::Play>) {
          if (a.label >= clips.size()) return;
          playing = a.label;
          port.send(TestCmd{TestCmd::Play{run, a.label, clips[a.label]}});
        } else if constexpr (std::is_same_v<T, TestAction::Stop>) {
          playing.reset();
          port.send(TestCmd{TestCmd::Stop{}});
        } else if constexpr (std::is_same_v<T, TestAction::SetBest>) {
          if (a.label < robotic.size()) best = a.label;
        } else if constexpr (std::is_same_v<T, TestAction::SetRobotic>) {
          if (a.label < robotic.size()) robotic[a.label] = a.on;
        } else if constexpr (std::is_same_v<T, TestAction::Reveal>) {
          if (!phase.is<Phase::Listening>()) return;
          TestResult result = reveal(modes, *this, input_device, input_rate, unix_secs, atten_db);
          const auto saved = port.save_result(result);
          notice = saved ? saved->string() : fmt::format("not saved: {}", saved.error());
          phase.value = Phase::Revealed{std::move(result)};
        } else if constexpr (std::is_same_v<T, TestAction::SaveWavs>) {
          const auto* revealed = phase.get_if<Phase::Revealed>();
          if (!revealed) return;
          const auto saved = port.save_wavs(revealed->result, clips);
          notice =
              saved ? fmt::format("WAVs in {}", saved->string()) : fmt::format("WAVs not saved: {}", saved.error());
        } else if constexpr (std::is_same_v<T, TestAction::UseWinner>) {
          if (!best || *best >= modes.size()) return;
          const audio::NsMode mode = modes[*best];
          switch (mode.kind) {
            case audio::NsMode::Kind::Off: events.emplace_back(Event::SetNs{NsKind::Off}); break;
            case audio::NsMode::Kind::Light: events.emplace_back(Event::SetNs{NsKind::Light}); break;
            case audio::NsMode::Kind::Strong:
              events.emplace_back(Event::SetAtten{atten_db});
              events.emplace_back(Event::SetNs{NsKind::Strong});
              break;
          }
        } else if constexpr (std::is_same_v<T, TestAction::Close>) {
          port.send(TestCmd{TestCmd::Stop{}});
          events.emplace_back(Event::CloseVoiceTest{});
        }
      },
      action.value);
  return events;
}

}  // namespace dovrin::appcore::voice_test
