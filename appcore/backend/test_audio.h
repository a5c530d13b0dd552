#pragma once
// The voice test's audio: records 10 s from the microphone and plays clips, one 20 ms pass at a time.
// `backend::test_audio` runs it on the "voice-test" thread on a 20 ms clock; tests call `pass` by hand.
//
// Each pass takes at most one command, lets the engine check its devices, takes up to 3 capture frames
// (so that a backlog drains at up to three times real time), plays one frame (silence when idle) and
// sends what it has queued. Level and progress reports are dropped when the result channel is full;
// every other message waits in the pass's own queue, in order, for a later pass.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "appcore/backend/bg.h"
#include "appcore/voice_test/test_msg.h"
#include "client/audio/dsp/levels.h"
#include "client/audio/engine/engine.h"
#include "client/session/hooks.h"
#include "runtime/channel.h"

namespace dovrin::appcore::backend {

class TestAudio {
 public:
  static constexpr std::size_t kMaxFramesPerPass = 3;
  static constexpr std::uint64_t kLevelEvery = 5;  // passes

  TestAudio(audio::AudioEngine engine, rt::Receiver<voice_test::TestCmd> commands, rt::Sender<Bg> results,
            session::WakeFn wake);

  // One pass at `now`; false once the command queue has closed (the core left the test screen).
  bool pass(rt::Instant now);

  const audio::AudioEngine& engine() const { return engine_; }
  std::size_t queued() const { return queue_.size(); }

 private:
  struct Recording {
    std::uint64_t run = 0;
    std::vector<float> samples;
  };
  struct Playback {
    voice_test::Clip clip;
    std::uint64_t run = 0;
    std::uint64_t index = 0;
    std::size_t position = 0;
  };

  bool take_command();
  // One overload per command kind, so that a kind nobody handles fails to compile.
  void on(voice_test::TestCmd::Record&& command);
  void on(voice_test::TestCmd::Play&& command);
  void on(voice_test::TestCmd::Stop&& command);
  void capture();
  void play();
  void flush();
  void ring() const;

  audio::AudioEngine engine_;
  rt::Receiver<voice_test::TestCmd> commands_;
  rt::Sender<Bg> results_;
  session::WakeFn wake_;
  std::optional<Recording> recording_;
  std::optional<Playback> playback_;
  audio::LevelMeter meter_;
  std::deque<voice_test::TestMsg> queue_;
  std::uint64_t passes_ = 0;
  std::vector<float> frame_;
};

}  // namespace dovrin::appcore::backend
