#pragma once
// Owning handles for the GLib and GIO objects the screen-cast portal is driven with, and a main
// context that the calling thread iterates (signals subscribed on that thread are delivered there).

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dovrin::video::capture::portal {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* variant) const {
    if (variant != nullptr) g_variant_unref(variant);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The message of `error` ("unknown error" without one).
std::string message_of(const GError* error);

// A main context of this thread's own, made the thread-default one for the handle's life: the
// signals subscribed and the asynchronous calls started meanwhile are dispatched while it is iterated.
// Must be destroyed on the thread that made it.
class ThreadContext {
 public:
  ThreadContext();
  // Pushes `context` (a reference of its own is taken) instead of a new one.
  explicit ThreadContext(GMainContext* context);
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  GMainContext* get() const { return context_; }

  enum class Waited { Done, TimedOut, Stopped };
  // Dispatches this context's events until `done()` holds, `within` has passed (none: no limit), or
  // `stop` is set (wake the context with `wake` after setting it).
  Waited run_until(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> within,
                   const std::atomic<bool>* stop = nullptr);
  // Makes a run_until on another thread look at its conditions again.
  void wake() { g_main_context_wakeup(context_); }

 private:
  GMainContext* context_;
};

// A signal subscription, unsubscribed when destroyed (no callback runs after that).
class Subscription {
 public:
  Subscription() = default;
  Subscription(GDBusConnection* connection, guint id) : connection_(connection), id_(id) { g_object_ref(connection_); }
  Subscription(Subscription&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      connection_ = std::exchange(other.connection_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Subscription() { reset(); }
  void reset() {
    if (connection_ != nullptr) {
      g_dbus_connection_signal_unsubscribe(connection_, id_);
      g_object_unref(connection_);
    }
    connection_ = nullptr;
    id_ = 0;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  guint id_ = 0;
};

}  // namespace dovrin::video::capture::portal
