#pragma once
// A gate for work that runs on other threads but uses something its owner destroys (a window shell, a
// socket): each piece of work holds a pass while it runs; the owner closes the gate and waits until
// every pass is gone before the shared thing goes. Once closed, no new pass is given, and passes that
// wait on the gate wake at once.
//
//   rt::TaskGate gate;
//   auto pass = gate.enter();                          // none once closed
//   if (pass) spawn_named("work", [pass = std::move(*pass)] { if (pass.wait_for(250ms)) use(shell); });
//   ...
//   gate.close_and_wait();                             // then destroy the shell
//
// Copies share one gate. Every member may be called from any thread.

#include <chrono>
#include <memory>
#include <optional>

namespace dovrin::rt {

class TaskGate {
 public:
  // Held by one piece of work; leaving (destruction) lets `close_and_wait` return once all are gone.
  class Pass {
   public:
    Pass(Pass&&) noexcept = default;
    Pass& operator=(Pass&& other) noexcept;
    ~Pass();

    // Waits `delay` unless the gate closes first. Answers true when the full delay passed with the
    // gate open, false when it is closed (also at once when it already was).
    bool wait_for(std::chrono::nanoseconds delay) const;
    // True once the gate has been closed.
    bool closed() const;

   private:
    friend class TaskGate;
    struct State;
    explicit Pass(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void leave() noexcept;
    std::shared_ptr<State> state_;
  };

  TaskGate();

  // A pass for one piece of work; none once the gate is closed.
  std::optional<Pass> enter() const;
  // Closes the gate, wakes every waiting pass and returns when no pass is left. Must not be called by
  // work that holds a pass (it would wait for itself).
  void close_and_wait() const;
  bool closed() const;

 private:
  std::shared_ptr<Pass::State> state_;
};

}  // namespace dovrin::rt
