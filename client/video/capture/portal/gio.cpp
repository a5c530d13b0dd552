/*
 * Makes a GLib main context the calling thread's default from constructor to destructor, and lets
 * run_until iterate it, testing the caller's conditions between dispatches.
 */
#include "client/video/capture/portal/gio.h"

namespace dovrin::video::capture::portal {

std::string message_of(const GError* error) {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string("unknown error");
}

ThreadContext::ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

ThreadContext::ThreadContext(GMainContext* context) : context_(g_main_context_ref(context)) {
  g_main_context_push_thread_default(context_);
}

ThreadContext::~ThreadContext() {
  // Dispatches what is queued already (unsubscribed callbacks are dropped there), so nothing queued
  // keeps its objects past the context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

ThreadContext::Waited ThreadContext::run_until(const std::function<bool()>& done,
                                               std::optional<std::chrono::milliseconds> within,
                                               const std::atomic<bool>* stop) {
  bool timed_out = false;
  GSource* timer = nullptr;
  if (within) {
    // The iteration below blocks, so on a quiet context only a source of its own ends the wait at
    // the limit.
    timer = g_timeout_source_new(static_cast<guint>(within->count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timer, context_);
  }
  Waited result = Waited::Done;
  for (;;) {
    // Tested first, so a result that arrives together with the stop or the limit still counts as
    // Done.
    if (done()) break;
    if (stop != nullptr && stop->load()) {
      result = Waited::Stopped;
      break;
    }
    if (timed_out) {
      result = Waited::TimedOut;
      break;
    }
    // A wakeup sent between the checks and this call is not lost: GLib then returns without
    // blocking.
    g_main_context_iteration(context_, TRUE);
  }
  if (timer != nullptr) {
    // The callback holds the address of the local timed_out, so the source must leave the context
    // before this returns.
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return result;
}

}  // namespace dovrin::video::capture::portal
