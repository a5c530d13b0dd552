/*
 * Runs the voice test's audio on one thread: it opens the device layer and the engine, then calls
 * `pass` until the command channel closes. Commands set up `recording_` or `playback_`, which
 * `capture` and `play` carry forward frame by frame. Finished recordings and ended playbacks go
 * into `queue_`, and `flush` sends them from its front. `frame_` is one scratch buffer that
 * `capture` fills and `play` then overwrites. If the devices cannot be opened, the thread stays to
 * answer recording requests with the failure.
 */
#include "appcore/backend/test_audio.h"

#include <span>
#include <thread>

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "runtime/log.h"

namespace dovrin::appcore::backend {

namespace {

constexpr std::string_view kLog = "appcore::backend";
constexpr auto kPass = std::chrono::milliseconds(20);

}  // namespace

TestAudio::TestAudio(audio::AudioEngine engine, rt::Receiver<voice_test::TestCmd> commands, rt::Sender<Bg> results,
                     session::WakeFn wake)
    : engine_(std::move(engine)),
      commands_(std::move(commands)),
      results_(std::move(results)),
      wake_(std::move(wake)),
      frame_(audio::AudioEngine::kFrame) {}

// Both tests are needed: the handle may be null, and the function it points to may be empty.
void TestAudio::ring() const {
  if (wake_ && *wake_) (*wake_)();
}

// The order matters: a command taken first already applies to this pass's frames, `play` may reuse
// `frame_` once `capture` is done with it, and `flush` comes last so that messages queued in this
// pass can leave in it.
bool TestAudio::pass(rt::Instant now) {
  if (!take_command()) return false;
  engine_.maybe_rebuild(now);
  capture();
  play();
  flush();
  ++passes_;
  return true;
}

bool TestAudio::take_command() {
  auto command = commands_.try_recv();
  // An empty channel is not an end: the pass goes on without a command, and only a disconnected
  // one yields false.
  if (!command) return command.error() != rt::RecvError::Disconnected;
  std::visit([&](auto&& c) { on(std::move(c)); }, std::move(command->value));
  return true;
}

// Replaces a recording still under way, whose samples are dropped without a `Recorded` message.
// Reserving the full length here means `capture` can append without reallocating.
void TestAudio::on(voice_test::TestCmd::Record&& command) {
  playback_.reset();
  recording_.emplace(Recording{command.run, {}});
  recording_->samples.reserve(voice_test::kRecordSamples);
  log::info(kLog, "voice test: recording", {{"run", command.run}});
}

// Replaces a clip that is still playing, with no `PlaybackDone` for it. A running recording goes
// on.
void TestAudio::on(voice_test::TestCmd::Play&& command) {
  playback_ = Playback{std::move(command.clip), command.run, command.index, 0};
}

void TestAudio::on(voice_test::TestCmd::Stop&&) { playback_.reset(); }

void TestAudio::capture() {
  for (std::size_t i = 0; i < kMaxFramesPerPass; ++i) {
    if (!engine_.capture_frame(frame_)) break;
    // The meter gets frames even while nothing records, and those frames still count as taken from
    // the engine.
    const float level = meter_.push(frame_);
    if (!recording_) continue;
    auto& samples = recording_->samples;
    // Cuts the last frame to fit: with 100 samples missing, only the frame's first 100 go in. The
    // subtraction cannot wrap, because the recording is reset as soon as it is full.
    const std::size_t room = voice_test::kRecordSamples - samples.size();
    samples.insert(samples.end(), frame_.begin(),
                   frame_.begin() + static_cast<std::ptrdiff_t>(std::min(room, frame_.size())));
    // Due on passes 0, 5, 10 and so on, which is every 100 ms at 20 ms a pass. A level skips
    // `queue_`, so it is sent only when nothing waits there that it could overtake.
    if (passes_ % kLevelEvery == 0 && queue_.empty()) {
      voice_test::TestMsg msg{recording_->run, voice_test::TestMsg::Level{samples.size(), level}};
      (void)results_.try_send(Bg{Bg::Test{std::move(msg)}});
      ring();
    }
    if (samples.size() == voice_test::kRecordSamples) {
      log::info(kLog, "voice test: recorded",
                {{"run", recording_->run}, {"samples", static_cast<std::uint64_t>(samples.size())}});
      const auto name = engine_.input_name();
      voice_test::TestMsg::Recorded recorded{std::move(samples), name ? std::string(*name) : std::string("unknown"),
                                             engine_.input_rate().value_or(0)};
      queue_.push_back(voice_test::TestMsg{recording_->run, std::move(recorded)});
      // Comes last because `samples` refers into `recording_` and the message above still reads
      // its run.
      recording_.reset();
    }
  }
}

void TestAudio::play() {
  // Clears the microphone samples that `capture` left here, which would otherwise be played, and
  // pads a clip's last short frame with silence.
  std::fill(frame_.begin(), frame_.end(), 0.0f);
  if (playback_) {
    // A view, not a copy: the playback holds the clip, and a copy would cost the whole clip every pass.
    const std::span<const float> clip =
        playback_->clip ? std::span<const float>(*playback_->clip) : std::span<const float>();
    // The inner `min` keeps the subtraction from wrapping. With frames of 960 samples, a clip of
    // 2000 gives 960, 960 and 80.
    const std::size_t take = std::min(frame_.size(), clip.size() - std::min(playback_->position, clip.size()));
    std::copy_n(clip.begin() + static_cast<std::ptrdiff_t>(playback_->position), take, frame_.begin());
    playback_->position += take;
    // A null or empty clip gets here in its first pass, so it too is answered with `PlaybackDone`.
    if (playback_->position >= clip.size()) {
      queue_.push_back(voice_test::TestMsg{playback_->run, voice_test::TestMsg::PlaybackDone{playback_->index}});
      playback_.reset();
    }
  }
  engine_.play_frame(frame_);
}

void TestAudio::flush() {
  while (!queue_.empty()) {
    // Sends a copy, so that a full channel leaves the message at the front for the next pass.
    auto sent = results_.try_send(Bg{Bg::Test{queue_.front()}});
    if (!sent) {
      if (sent.error() == rt::SendError::Disconnected) queue_.pop_front();
      return;
    }
    queue_.pop_front();
    ring();
  }
}

void test_audio(rt::Receiver<voice_test::TestCmd> commands, audio::DeviceChoice choice, rt::Sender<Bg> results,
                session::WakeFn wake, session::AudioSetup setup, const rt::Clock& clock) {
  // Reports the failure, and again for every later recording until the screen closes the channel: a
  // recording asked for after the failure would otherwise wait for audio that never comes.
  auto fail = [&](const std::string& why) {
    const std::string text = fmt::format("open audio devices: {}", why);
    auto report = [&] {
      (void)results.send(Bg{Bg::Test{voice_test::TestMsg{std::nullopt, voice_test::TestMsg::Failed{text}}}});
      if (wake && *wake) (*wake)();
    };
    report();
    while (auto command = commands.recv()) {
      if (std::holds_alternative<voice_test::TestCmd::Record>(command->value)) report();
    }
  };
  auto opened = setup.open_layer("test");
  if (!opened) return fail(opened.error());
  std::shared_ptr<audio::DeviceLayer> layer = std::move(*opened);
  auto engine = setup.echo ? audio::AudioEngine::with_choice(std::move(choice), layer, setup.echo(layer), clock)
                           : audio::AudioEngine::with_choice(std::move(choice), layer, clock);
  if (!engine) return fail(engine.error().message());

  TestAudio test(std::move(*engine), std::move(commands), std::move(results), std::move(wake));
  // Deadlines advance by a fixed step, so the time a pass takes does not add up: after 6 ms of
  // work the thread sleeps 14 ms.
  auto next = clock.now();
  while (test.pass(clock.now())) {
    next += kPass;
    const auto now = clock.now();
    if (next > now) {
      std::this_thread::sleep_for(next - now);
    } else {
      next = now;  // a late pass is not caught up
    }
  }
  log::info(kLog, "voice test: audio closed");
}

}  // namespace dovrin::appcore::backend
