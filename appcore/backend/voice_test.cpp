// The voice test's threads as the backend starts them.

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "runtime/log.h"

namespace dovrin::appcore {

namespace {

constexpr std::string_view kLog = "appcore::backend";
// How many commands may wait. The audio thread takes one per 20 ms pass, so a full channel needs
// about 160 ms to drain; `test_send` drops what does not fit.
constexpr std::size_t kTestCommands = 8;

}  // namespace

// While a test is running, a second call changes nothing, and its device choice is ignored;
// another device needs `test_close` first.
void Backend::test_open(audio::DeviceChoice choice) {
  // A sender whose audio thread is gone (it could not start, or its devices failed) opens anew.
  if (test_tx_ && !test_tx_->is_disconnected()) return;
  auto [tx, rx] = rt::bounded<voice_test::TestCmd>(kTestCommands);
  // The job owns the receiver, so `test_tx_` turns disconnected once the job is gone. The clock is
  // passed as a pointer and must outlive the thread.
  auto job = [rx = std::move(rx), choice = std::move(choice), results = results_tx_, wake = wake_, audio = setup_.audio,
              clock = setup_.clock]() mutable {
    backend::test_audio(std::move(rx), std::move(choice), std::move(results), std::move(wake), std::move(audio),
                        *clock);
  };
  test_tx_ = std::move(tx);
  launcher_.launch("voice-test", std::move(job), [](std::error_code error) {
    log::warn(kLog, fmt::format("spawn voice-test thread: {}", error.message()));
  });
  // Started here without a launcher thread, a failed start is known at once.
  if (test_tx_->is_disconnected()) test_tx_.reset();
}

// Dropping the sender is the stop signal: `TestAudio::take_command` sees the disconnect and the
// loop ends. Nothing here waits for the thread.
void Backend::test_close() { test_tx_.reset(); }

// Uses `try_send`, so the caller is not held up by a full channel.
void Backend::test_send(voice_test::TestCmd command) {
  if (!test_tx_) return;
  if (!test_tx_->try_send(std::move(command))) log::warn(kLog, "voice-test command dropped");
}

// Processes the recording on a thread of its own. Progress goes out with `try_send` and may be
// lost, while the result uses `send`, because the run would otherwise have no end. A missing
// processor also ends in a `Processed` message, with an error in place of the clips.
void Backend::test_process(std::uint64_t run, std::vector<float> samples, std::vector<audio::NsMode> modes,
                           voice_test::Processor process) {
  auto job = [run, samples = std::move(samples), modes = std::move(modes), process = std::move(process),
              tx = results_tx_, wake = wake_]() mutable {
    auto ring = [&wake] {
      if (wake && *wake) (*wake)();
    };
    backend::FractionSteps steps;
    auto progress = [&](float fraction) {
      if (!steps.due(fraction)) return;
      (void)tx.try_send(Bg{Bg::Test{voice_test::TestMsg{run, voice_test::TestMsg::Progress{fraction}}}});
      ring();
    };
    auto clips =
        process ? process(samples, modes, progress) : std::unexpected(std::string("no processing for the voice test"));
    (void)tx.send(Bg{Bg::Test{voice_test::TestMsg{run, voice_test::TestMsg::Processed{std::move(clips)}}}});
    ring();
  };
  launcher_.launch("voice-test-ns", std::move(job), [](std::error_code error) {
    log::warn(kLog, fmt::format("spawn voice-test-ns thread: {}", error.message()));
  });
}

}  // namespace dovrin::appcore
