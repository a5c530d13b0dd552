/*
 * Starts threads that carry a name and ties each one's end to its handle. try_spawn_named builds a
 * Running record and then the thread inside it; the record's deleter, StopAndJoin, runs the stop
 * action and joins, so destroying or assigning a handle needs no code of its own. The last
 * functions read names and counts back from the system.
 */
#include "runtime/thread.h"

#include <pthread.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <utility>

namespace dovrin::rt {
namespace {

// `name` cut to at most 15 bytes without splitting a UTF-8 sequence.
std::string system_name(std::string_view name) {
  if (name.size() <= kMaxThreadName) return std::string(name);
  // name[end] is the first byte cut off; a continuation byte there means a character straddles the
  // cut. With 14 ASCII letters and a two-byte character, byte 15 is a continuation, so end drops
  // to 14 and only the letters stay.
  std::size_t end = kMaxThreadName;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

}  // namespace

const std::string& NamedThread::name() const {
  static const std::string none;
  return running_ ? running_->name : none;
}

void NamedThread::on_stop(std::move_only_function<void()> stop) {
  if (running_) running_->stop = std::move(stop);
}

void NamedThread::join() {
  if (running_) join(*running_);
}

void NamedThread::stop_and_join() {
  if (running_) stop_and_join(*running_);
}

void NamedThread::detach() {
  if (!joinable()) return;
  // The record itself stays, so name() still answers, while the deleter finds nothing to stop or
  // join.
  running_->stop = nullptr;
  running_->thread.detach();
}

void NamedThread::join(Running& running) noexcept {
  if (!running.thread.joinable()) return;
  // A thread cannot wait for itself; when it drops its own handle it simply runs on to its end.
  if (running.thread.get_id() == std::this_thread::get_id()) {
    running.thread.detach();
  } else {
    running.thread.join();
  }
}

void NamedThread::stop_and_join(Running& running) noexcept {
  // Emptying the slot before the call keeps the action from running twice. It is dropped unrun
  // when the thread was already joined or detached.
  if (auto stop = std::exchange(running.stop, nullptr); stop && running.thread.joinable()) stop();
  join(running);
}

void NamedThread::StopAndJoin::operator()(Running* running) const noexcept {
  stop_and_join(*running);
  delete running;
}

std::expected<NamedThread, std::error_code> try_spawn_named(std::string_view name,
                                                            std::move_only_function<void()> body) {
  NamedThread thread;
  // If std::thread throws below, the deleter meets a record without a joinable thread and merely
  // frees it.
  thread.running_.reset(new NamedThread::Running{std::string(name), {}, {}});
  try {
    thread.running_->thread = std::thread([short_name = system_name(name), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), short_name.c_str());
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  // Also named from here, so that the name shows in the thread list as soon as this call returns.
  pthread_setname_np(thread.running_->thread.native_handle(), system_name(name).c_str());
  return thread;
}

NamedThread spawn_named(std::string_view name, std::move_only_function<void()> body) {
  auto thread = try_spawn_named(name, std::move(body));
  if (!thread) throw std::system_error(thread.error(), "can't start thread " + std::string(name));
  return std::move(*thread);
}

std::string current_thread_name() {
  std::array<char, 64> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
  return std::string(buffer.data());
}

std::vector<std::string> process_thread_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A thread may end between the listing and this read; its entry is then skipped.
    if (comm && std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

std::size_t process_thread_count() {
  std::size_t count = 0;
  std::error_code ec;
  // Stepping with increment(ec) ends the count on an error instead of throwing.
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace dovrin::rt
