/*
 * Counts the work in progress under one mutex and lets the owner wait for the count to reach zero.
 * The gate and its passes share a State, which lives until the last of them lets go; one condition
 * variable serves both passes sleeping in wait_for and the owner in close_and_wait.
 */
#include "runtime/task_gate.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace dovrin::rt {

struct TaskGate::Pass::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t passes = 0;
  bool closed = false;
};

TaskGate::Pass& TaskGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    // Without this the old pass would stay counted and close_and_wait would never return.
    leave();
    state_ = std::move(other.state_);
  }
  return *this;
}

TaskGate::Pass::~Pass() { leave(); }

void TaskGate::Pass::leave() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->passes;
  }
  state_->changed.notify_all();
  state_.reset();
}

bool TaskGate::Pass::wait_for(std::chrono::nanoseconds delay) const {
  std::unique_lock lock(state_->mutex);
  return !state_->changed.wait_for(lock, delay, [this] { return state_->closed; });
}

bool TaskGate::Pass::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

TaskGate::TaskGate() : state_(std::make_shared<Pass::State>()) {}

std::optional<TaskGate::Pass> TaskGate::enter() const {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return std::nullopt;
  ++state_->passes;
  return Pass(state_);
}

void TaskGate::close_and_wait() const {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
  // Waiting releases the mutex, which leave() needs to lower the count.
  state_->changed.wait(lock, [this] { return state_->passes == 0; });
}

bool TaskGate::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

}  // namespace dovrin::rt
