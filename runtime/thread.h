#pragma once
// Named threads: the name shows in the process's thread list (/proc/<pid>/task/*/comm, top -H, gdb),
// which is how the program's threads ("control-rx", "encode", "audio-worker", ...) are told apart.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace dovrin::rt {

// The longest name the system keeps (longer names are cut to this many bytes).
inline constexpr std::size_t kMaxThreadName = 15;

// A running (or finished but not yet joined) thread with a name. Move-only. Destroying a joinable
// NamedThread joins it, so a thread never outlives its owner by accident; call detach() to let it run
// on by itself.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&&) noexcept = default;
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();

  // The name the thread was started with (before any cut to 15 bytes).
  const std::string& name() const { return name_; }
  bool joinable() const { return thread_.joinable(); }
  std::thread::id get_id() const { return thread_.get_id(); }
  // Waits for the thread to end. No effect when not joinable.
  void join();
  // Lets the thread run on unowned.
  void detach();

 private:
  friend std::expected<NamedThread, std::error_code> try_spawn_named(std::string_view, std::move_only_function<void()>);
  std::string name_;
  std::thread thread_;
};

// Starts `body` on a new thread named `name` (cut to 15 bytes at a UTF-8 character boundary). The name
// is set before `body` runs and before this call returns. Fails with the system's error when no thread can be made.
std::expected<NamedThread, std::error_code> try_spawn_named(std::string_view name, std::move_only_function<void()> body);

// As try_spawn_named, but throws std::system_error when no thread can be made.
NamedThread spawn_named(std::string_view name, std::move_only_function<void()> body);

// The calling thread's name as the system knows it.
std::string current_thread_name();

// The names of all threads of this process right now, in the system's order (for tests and diagnostics).
std::vector<std::string> process_thread_names();

// The number of threads of this process right now.
std::size_t process_thread_count();

}  // namespace dovrin::rt
