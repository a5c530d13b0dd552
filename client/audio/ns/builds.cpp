/*
 * Runs suppressor builds on a detached thread, one at a time, and lets the owner collect the
 * outcome by polling. A set result_rx_ means a build is running or its result still waits:
 * request() then just records the newest mode, and take() clears it and starts the pending mode if
 * there is one.
 */
#include "client/audio/ns/builds.h"

#include <pthread.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/log.h"

namespace dovrin::audio {

namespace {
constexpr std::string_view kTarget = "client::audio::ns";
}

// One result travels from the build thread to the encoder thread. Whichever side lets go last
// destroys what is left in it.
struct Builds::Slot {
  std::mutex mutex;
  std::optional<BuildResult> result;
  bool closed = false;  // the build thread has ended
};

Builds::Builds(NsMode wanted, NsFactory factory) : wanted_(wanted), factory_(std::move(factory)) {}

Builds::~Builds() = default;

std::optional<NsMode> Builds::building() const {
  if (!result_rx_) return std::nullopt;
  return building_;
}

void Builds::request(NsMode mode) {
  wanted_ = mode;
  if (result_rx_) {
    pending_ = mode;
    return;
  }
  auto slot = std::make_shared<Slot>();
  try {
    std::thread thread([slot, factory = factory_, mode] {
      pthread_setname_np(pthread_self(), "ns-build");
      std::optional<BuildResult> result;
      try {
        result.emplace((*factory)(mode));
      } catch (...) {
        result.reset();  // reported as an abnormal end
      }
      // The factory has already finished here, so the lock covers a move and a flag, and take()
      // does not wait out a build on this mutex.
      std::lock_guard lock(slot->mutex);
      if (result) slot->result = std::move(*result);
      slot->closed = true;
    });
    thread.detach();
  } catch (const std::system_error& e) {
    log::warn(kTarget,
              fmt::format("noise suppression {}: cannot start the build thread: {}", mode.text(), e.code().message()));
    return;
  }
  // Set after the thread has started, so a failed start leaves no build recorded that take() would
  // poll for ever.
  building_ = mode;
  result_rx_ = std::move(slot);
}

std::optional<Builds::Ready> Builds::take() {
  if (!result_rx_) return std::nullopt;
  // This error stands when the slot is closed without a result, which happens when the factory
  // threw; otherwise the slot's own result replaces it.
  BuildResult result = std::unexpected(AudioError(AudioError::Ns{building_.text(), "build thread panicked"}));
  {
    std::lock_guard lock(result_rx_->mutex);
    if (!result_rx_->result && !result_rx_->closed) return std::nullopt;
    if (result_rx_->result) {
      result = std::move(*result_rx_->result);
      result_rx_->result.reset();
    }
  }
  result_rx_.reset();
  std::optional<NsMode> pending = std::exchange(pending_, std::nullopt);
  if (pending) {
    request(*pending);
    return std::nullopt;  // the superseded result is destroyed here
  }
  if (!result) {
    log::warn(kTarget, fmt::format("noise suppression {} unavailable, keeping the current mode: {}", building_.text(),
                                   result.error().message()));
    return std::nullopt;
  }
  return Ready{building_, std::move(*result)};
}

}  // namespace dovrin::audio
