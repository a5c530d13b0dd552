#pragma once
// Named threads: the name shows in the process's thread list (/proc/<pid>/task/*/comm, top -H, gdb),
// which is how the program's threads ("control-rx", "encode", "audio-worker", ...) are told apart.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace dovrin::rt {

// The longest name the system keeps (longer names are cut to this many bytes).
inline constexpr std::size_t kMaxThreadName = 15;

// A running (or finished but not yet joined) thread with a name. Move-only, and moved by `= default`,
// so a class that owns its threads needs no move or destructor code of its own. Destroying a joinable
// NamedThread, or assigning another over it, first runs its stop action (see on_stop) and then joins
// it, so a thread never outlives its owner by accident; call detach() to let it run on by itself.
//
//   worker_ = rt::spawn_named("encode", [shared] { run(*shared); });
//   worker_.on_stop([shared] { shared->stop = true; shared->wake(); });
//
// Declare the handle after the members its thread or its stop action use: members are destroyed in
// reverse order, so the thread is stopped and joined before they go.
class NamedThread {
 public:
  // The name the thread was started with (before any cut to 15 bytes); empty without a thread.
  const std::string& name() const;
  bool joinable() const { return running_ && running_->thread.joinable(); }
  std::thread::id get_id() const { return running_ ? running_->thread.get_id() : std::thread::id(); }
  // Sets what asks the thread to end (wake it, close its queue, set its flag). It runs at most once,
  // just before the join that destruction, assignment or stop_and_join() does; never for join().
  void on_stop(std::move_only_function<void()> stop);
  // Waits for the thread to end. No effect when not joinable.
  void join();
  // Runs the stop action (once), then waits for the thread to end.
  void stop_and_join();
  // Lets the thread run on unowned; its stop action is dropped unrun.
  void detach();

 private:
  friend std::expected<NamedThread, std::error_code> try_spawn_named(std::string_view, std::move_only_function<void()>);
  struct Running {
    std::string name;
    std::thread thread;
    std::move_only_function<void()> stop;
  };
  static void join(Running& running) noexcept;
  static void stop_and_join(Running& running) noexcept;
  struct StopAndJoin {
    void operator()(Running* running) const noexcept;
  };
  std::unique_ptr<Running, StopAndJoin> running_;
};

// Starts `body` on a new thread named `name` (cut to 15 bytes at a UTF-8 character boundary). The name
// is set before `body` runs and before this call returns. Fails with the system's error when no thread can be made.
std::expected<NamedThread, std::error_code> try_spawn_named(std::string_view name,
                                                            std::move_only_function<void()> body);

// As try_spawn_named, but throws std::system_error when no thread can be made.
NamedThread spawn_named(std::string_view name, std::move_only_function<void()> body);

// The calling thread's name as the system knows it.
std::string current_thread_name();

// The names of all threads of this process right now, in the system's order (for tests and diagnostics).
std::vector<std::string> process_thread_names();

// The number of threads of this process right now.
std::size_t process_thread_count();

}  // namespace dovrin::rt
