#pragma once
// The session side's way of queuing `SessionEvent`s for the application core.
//
//   auto [tx, rx] = rt::bounded<SessionEvent>(Emitter::kQueue);
//   Emitter emitter(std::move(tx), queued, wake);   // the session loop's
//   Emitter video = emitter.clone();                // the video thread's: its own lost count and warning
//
// Every emitter shares one count of queued events with the session handle, which lowers it when the core
// takes an event. `emit` is for events that must not be held back; `emit_below` for events that may be
// dropped while the core falls behind (speaking and statistics at 128, video frames and reports at 64),
// so that a slow core still finds room for the events that matter. Neither ever waits.
//
// One emitter belongs to one thread; `lost()` may be read from anywhere.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "client/session/event.h"
#include "client/session/hooks.h"
#include "runtime/channel.h"
#include "runtime/log.h"

namespace dovrin::session {

class Emitter {
 public:
  // The event queue's bound.
  static constexpr std::size_t kQueue = 256;
  // The session loop's limit for speaking and statistics events; the video thread's for its frames.
  static constexpr std::uint64_t kLoopLimit = 128;
  static constexpr std::uint64_t kVideoLimit = 64;
  // The session loop takes the server's next message only while fewer events than this are queued:
  // the rest of the queue stays free for the events that are never held back.
  static constexpr std::uint64_t kServerLimit = kQueue - 16;

  Emitter(rt::Sender<SessionEvent> events, std::shared_ptr<std::atomic<std::uint64_t>> queued, WakeFn wake)
      : events_(std::move(events)), queued_(std::move(queued)), wake_(std::move(wake)) {}
  Emitter(Emitter&& other) noexcept
      : events_(std::move(other.events_)),
        queued_(std::move(other.queued_)),
        wake_(std::move(other.wake_)),
        lost_(other.lost_.load()),
        warned_(other.warned_) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Another emitter on the same queue and count, with its own lost count (0) and warning (not given).
  Emitter clone() const { return Emitter(events_, queued_, wake_); }

  // Queues an event without waiting and rings the wake-up after success. A full queue drops the event
  // and counts it as lost; a closed queue drops it. True when queued.
  bool emit(SessionEvent event) {
    queued_->fetch_add(1, std::memory_order_acq_rel);
    auto sent = events_.try_send(std::move(event));
    if (sent) {
      if (wake_ && *wake_) (*wake_)();
      return true;
    }
    if (sent.error() == rt::SendError::Full) lost_.fetch_add(1, std::memory_order_relaxed);
    queued_->fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }

  // As `emit`, but while `limit` or more events are queued the event is dropped without counting it as
  // lost; the first such drop of this emitter logs the half-full warning.
  bool emit_below(std::uint64_t limit, SessionEvent event) {
    if (queued_->load(std::memory_order_acquire) >= limit) {
      if (!warned_) {
        warned_ = true;
        log::warn("client::session",
                  "session event queue half full, holding stats/speaking events (front-end not draining)");
      }
      return false;
    }
    return emit(std::move(event));
  }

  // Events this emitter found the queue full for.
  std::uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }
  // Events queued and not yet taken by the core (approximate while producers run).
  std::uint64_t queued() const { return queued_->load(std::memory_order_acquire); }

 private:
  rt::Sender<SessionEvent> events_;
  std::shared_ptr<std::atomic<std::uint64_t>> queued_;
  WakeFn wake_;
  std::atomic<std::uint64_t> lost_{0};
  bool warned_ = false;
};

}  // namespace dovrin::session
