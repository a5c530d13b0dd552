#pragma once
// The event-loop base on GLib's default main context: the main thread runs the loop; any thread posts
// work to it. Needs no display; the GTK shell runs its windows on the same context.

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/shell/window_shell.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
struct _GSource;

namespace dovrin::desktop {

class EventLoop {
 public:
  // Binds to GLib's default main context; the calling thread is the main thread.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Queues `task` for the main thread, in posting order. False once the loop has ended (the task is
  // destroyed unrun). Any thread; never runs the task inline.
  bool post(MainTask task);
  // Runs `task` on the main thread and waits for it; inline when called on the main thread, so it never
  // waits on itself. False when the loop ended before the task ran.
  bool post_and_wait(MainTask task);
  // True on the main thread: the one running the loop once `run` started, before that the one that made
  // it (the program may build its windows on another thread than the one that runs them).
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }

  // Runs the loop on the main thread until `quit` or SIGTERM/SIGINT (status 0). `on_ready` runs first,
  // from the loop; `on_exit` runs after the loop stopped and before this returns. Tasks still queued
  // then are destroyed unrun; later posts fail. Answers the status given to the first `quit`.
  int run(MainTask on_ready, MainTask on_exit);
  // Stops the loop with `status`; a later call keeps the first status. Any thread, also before `run`
  // (the loop then stops as soon as it starts).
  void quit(int status);
  // True once `run` has returned or its loop has stopped.
  bool ended() const { return ended_.load(); }

 private:
  static int dispatch_queued(void* self);
  static int on_signal(void* self);
  static int stop_loop(void* self);
  void wake_locked();

  std::atomic<std::thread::id> main_thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::deque<MainTask> queue_;
  // Pending sources that point at this loop, destroyed with it so that none runs after it is gone.
  struct _GSource* wake_source_ = nullptr;
  struct _GSource* stop_source_ = nullptr;
  std::atomic<bool> ended_{false};
  std::atomic<bool> quit_asked_{false};
  std::atomic<int> status_{0};
};

}  // namespace dovrin::desktop
