/*
 * Runs tasks posted from other threads on the thread that calls run, over GLib's default main
 * context. post queues a task and makes sure a source is attached; dispatch_queued takes the whole
 * queue and runs it in order without holding the lock. quit records a status and attaches a source
 * that stops the loop, after which run refuses new posts, drops what is queued, calls on_exit and
 * returns the status.
 */
#include "desktop/shell/event_loop.h"

#include <csignal>
#include <future>

#include <glib-unix.h>
#include <glib.h>

namespace dovrin::desktop {

EventLoop::EventLoop()
    : main_thread_(std::this_thread::get_id()),
      context_(g_main_context_ref(g_main_context_default())),
      loop_(g_main_loop_new(context_, FALSE)) {}

EventLoop::~EventLoop() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue_.clear();
    // Both callbacks hold a bare `this`, so a source left attached to the default context would
    // call into a destroyed object.
    for (GSource* source : {wake_source_, stop_source_}) {
      if (source == nullptr) continue;
      g_source_destroy(source);
      g_source_unref(source);
    }
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void EventLoop::wake_locked() {
  // One source serves every task queued before it is dispatched. The caller holds the mutex.
  if (wake_source_ != nullptr) return;
  wake_source_ = g_idle_source_new();
  g_source_set_priority(wake_source_, G_PRIORITY_DEFAULT);
  g_source_set_callback(wake_source_, &EventLoop::dispatch_queued, this, nullptr);
  g_source_attach(wake_source_, context_);
}

bool EventLoop::post(MainTask task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(task));
  wake_locked();
  return true;
}

int EventLoop::dispatch_queued(void* self) {
  auto* loop = static_cast<EventLoop*>(self);
  std::deque<MainTask> batch;
  {
    std::lock_guard lock(loop->mutex_);
    g_source_unref(loop->wake_source_);  // removed by returning G_SOURCE_REMOVE
    // Cleared under the same lock as the swap, so a task that posts from within the batch attaches
    // a new source and its work runs in a later dispatch.
    loop->wake_source_ = nullptr;
    batch.swap(loop->queue_);
  }
  for (MainTask& task : batch) {
    if (loop->ended_) break;
    task();
  }
  return G_SOURCE_REMOVE;
}

bool EventLoop::post_and_wait(MainTask task) {
  // Waiting here would block the very thread that has to run the task, so it is run directly.
  if (on_main_thread()) {
    if (ended_) return false;
    task();
    return true;
  }
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  const bool posted = post([task = std::move(task), done = std::move(done)]() mutable {
    task();
    done.set_value();
  });
  if (!posted) return false;
  try {
    ran.get();  // a task destroyed unrun breaks the promise
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

int EventLoop::on_signal(void* self) {
  static_cast<EventLoop*>(self)->quit(0);
  // The source stays attached, so a second signal is still taken here, where quit ignores it.
  return G_SOURCE_CONTINUE;
}

int EventLoop::run(MainTask on_ready, MainTask on_exit) {
  main_thread_.store(std::this_thread::get_id());
  GSource* term = g_unix_signal_source_new(SIGTERM);
  GSource* intr = g_unix_signal_source_new(SIGINT);
  for (GSource* source : {term, intr}) {
    g_source_set_callback(source, &EventLoop::on_signal, this, nullptr);
    g_source_attach(source, context_);
  }
  post(std::move(on_ready));
  g_main_loop_run(loop_);
  std::deque<MainTask> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  // Done without the lock, since destroying a task may run code that calls back into this object.
  dropped.clear();  // breaks the promises of waiting posters
  for (GSource* source : {term, intr}) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  if (on_exit) on_exit();
  return status_.load();
}

int EventLoop::stop_loop(void* self) {
  auto* loop = static_cast<EventLoop*>(self);
  g_main_loop_quit(loop->loop_);
  std::lock_guard lock(loop->mutex_);
  g_source_unref(loop->stop_source_);
  loop->stop_source_ = nullptr;
  return G_SOURCE_REMOVE;
}

void EventLoop::quit(int status) {
  // The first call decides: after quit(3), a later quit(0) changes nothing and run returns 3.
  if (quit_asked_.exchange(true)) return;
  status_ = status;
  // From a source rather than directly, so that a quit asked before the loop runs still stops it.
  std::lock_guard lock(mutex_);
  if (ended_) return;
  stop_source_ = g_idle_source_new();
  // Ahead of the task source's default priority, so the loop stops before it starts another batch.
  g_source_set_priority(stop_source_, G_PRIORITY_HIGH);
  g_source_set_callback(stop_source_, &EventLoop::stop_loop, this, nullptr);
  g_source_attach(stop_source_, context_);
}

}  // namespace dovrin::desktop
