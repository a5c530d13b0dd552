/*
 * Connects to the session bus and turns the portal's signal-based requests into waits that return
 * a value. `Bus::connect` resolves an address, opens the connection asynchronously and derives the
 * sender id from its unique name. `request` uses that id and a token to predict the path of the
 * answer, subscribes to it, makes the blocking `call`, then runs the thread's context until an
 * answer, the portal's exit, a stop or the time limit. The signal handlers write to plain locals,
 * which works because the waiting thread's own context dispatches them.
 */
#include "client/video/capture/portal/bus.h"

#include <gio/gunixfdlist.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "runtime/try.h"

namespace dovrin::video::capture::portal {

namespace {

using namespace std::chrono_literals;

// A negative timeout such as -1 asks GDBus for its own default, so a limit that is already used up
// becomes 1 ms instead.
gint timeout_ms(std::chrono::milliseconds within) {
  return static_cast<gint>(std::max<std::int64_t>(1, within.count()));
}

bool timed_out(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT); }

}  // namespace

std::optional<std::string> session_bus_address(const std::string& address) {
  if (!address.empty()) return address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const auto socket = std::filesystem::path(runtime) / "bus";
    std::error_code ignored;
    // The `error_code` overload does not throw; a path that cannot be examined counts as no
    // socket.
    if (std::filesystem::is_socket(socket, ignored)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<Bus>, CaptureError> Bus::connect(const std::string& address,
                                                               std::chrono::milliseconds within,
                                                               ThreadContext& context) {
  const auto resolved = session_bus_address(address);
  if (!resolved) return std::unexpected(CaptureError::not_allowed());
  // Owned by the callback once the wait gave up on it (it may then come late, or never).
  struct Pending {
    bool done = false;
    bool abandoned = false;
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
  };
  // On the heap because the callback may run after this function has returned. One side frees it:
  // the callback when `abandoned` is set, otherwise `finished` below.
  auto* pending = new Pending;
  ObjectPtr<GCancellable> cancel(g_cancellable_new());
  g_dbus_connection_new_for_address(
      resolved->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
        p->done = true;
        if (p->abandoned) {
          // Nobody waits for a late connection any more, so its reference is dropped here.
          if (p->connection != nullptr) g_object_unref(p->connection);
          ErrorPtr dropped(p->error);
          delete p;
        }
      },
      pending);
  if (context.run_until([&] { return pending->done; }, within) == ThreadContext::Waited::TimedOut) {
    // Set before the cancel, so that a callback finishing from now on knows it has to clean up.
    pending->abandoned = true;
    g_cancellable_cancel(cancel.get());
    return std::unexpected(CaptureError::no_answer());
  }
  // The callback has run and will not touch `pending` again, so ownership comes back to this
  // function.
  std::unique_ptr<Pending> finished(pending);
  ErrorPtr error(finished->error);
  if (finished->connection == nullptr)
    return std::unexpected(CaptureError::portal(fmt::format("the session bus: {}", message_of(error.get()))));
  ObjectPtr<GDBusConnection> connection(finished->connection);
  // With exit-on-close set, GDBus would end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  std::string id = g_dbus_connection_get_unique_name(connection.get());
  if (!id.empty() && id.front() == ':') id.erase(0, 1);
  for (char& c : id) {
    if (c == '.') c = '_';
  }
  return std::shared_ptr<Bus>(new Bus(std::move(connection), std::move(id)));
}

Bus::~Bus() {
  // What was sent goes out first (a session's Close); the portal ends whatever this connection still
  // had open when it leaves the bus.
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
  // Without a callback this only starts the close; its result is dropped.
  g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
}

// Blocks the thread without running its context, so signals that arrive meanwhile are dispatched
// only when the context runs next.
std::expected<VariantPtr, CaptureError> Bus::call(const char* path, const char* interface, const char* method,
                                                  GVariant* params, const char* reply_type,
                                                  std::chrono::milliseconds within, ObjectPtr<GUnixFDList>* fds) const {
  GError* raw = nullptr;
  GUnixFDList* out_fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_.get(), kPortalName, path, interface, method, params,
      reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms(within), nullptr,
      fds != nullptr ? &out_fds : nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  // Done on failure too: the caller's pointer then becomes null and keeps nothing from an earlier
  // call.
  if (fds != nullptr) fds->reset(out_fds);
  if (reply == nullptr) {
    if (timed_out(error.get())) return std::unexpected(CaptureError::no_answer());
    // Removes the "GDBus.Error:" prefix with the remote error's name, leaving the portal's own
    // words for the user.
    if (error) g_dbus_error_strip_remote_error(error.get());
    return std::unexpected(CaptureError::portal(fmt::format("{}: {}", method, message_of(error.get()))));
  }
  return VariantPtr(reply);
}

void Bus::send(const char* path, const char* interface, const char* method) const {
  g_dbus_connection_call(connection_.get(), kPortalName, path, interface, method, nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::string next_token() {
  // Gives "dovrin1", "dovrin2" and so on, unique within the process; request paths also carry the
  // sender id, which sets connections apart.
  static std::atomic<std::uint64_t> next{1};
  return fmt::format("dovrin{}", next.fetch_add(1));
}

Subscription on_portal_gone(const Bus& bus, void (*on_gone)(gpointer), gpointer data) {
  // User data of the subscription, on the heap since it outlives this call; GDBus deletes it
  // through the destroy function once the subscription is gone.
  struct Call {
    void (*fn)(gpointer);
    gpointer data;
  };
  const guint id = g_dbus_connection_signal_subscribe(
      bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kPortalName, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer user) {
        const gchar* new_owner = nullptr;
        // `&s` borrows the string from `params`, so it is valid only inside this handler.
        g_variant_get(params, "(&s&s&s)", nullptr, nullptr, &new_owner);
        // The signal also comes when the name gains an owner; only an empty new owner means that
        // the portal left.
        if (new_owner != nullptr && *new_owner != '\0') return;
        auto* call = static_cast<Call*>(user);
        call->fn(call->data);
      },
      new Call{on_gone, data}, [](gpointer user) { delete static_cast<Call*>(user); });
  return Subscription(bus.get(), id);
}

std::expected<std::optional<Response>, CaptureError> request(const Bus& bus, ThreadContext& context, const char* method,
                                                             GVariant* params, const std::string& token,
                                                             std::optional<std::chrono::milliseconds> within,
                                                             std::chrono::milliseconds reply_within,
                                                             const std::atomic<bool>* stop) {
  // Declared before the subscriptions and so destroyed after them, since their handlers hold a raw
  // pointer to it.
  struct Answer {
    bool answered = false;
    bool portal_gone = false;
    Response response;
  } answer;
  const auto subscribe = [&](const std::string& path) {
    const guint id = g_dbus_connection_signal_subscribe(
        bus.get(), nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer user) {
          auto* a = static_cast<Answer*>(user);
          // The first well-formed answer wins; the type is checked because `g_variant_get` needs a
          // matching format.
          if (a->answered || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
          GVariant* results = nullptr;
          g_variant_get(params, "(u@a{sv})", &a->response.code, &results);
          // `@a{sv}` returned a new reference, which `results` now owns.
          a->response.results.reset(results);
          a->answered = true;
        },
        &answer, nullptr);
    return Subscription(bus.get(), id);
  };
  // Subscribed before the call, so that an answer sent right after the reply is not missed.
  const std::string expected_path = fmt::format("{}/request/{}/{}", kPortalPath, bus.sender_id(), token);
  Subscription response = subscribe(expected_path);
  // If the portal leaves, no Response can follow, and a wait without a limit would not end by
  // itself.
  Subscription gone = on_portal_gone(
      bus, [](gpointer a) { static_cast<Answer*>(a)->portal_gone = true; }, &answer);

  auto reply = TRY(bus.call(kPortalPath, kScreenCast, method, params, "(o)", reply_within));
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  // Copied, because `handle` points into `reply`.
  const std::string request_path = handle;
  // Portals older than the handle_token convention choose the path themselves.
  if (request_path != expected_path) response = subscribe(request_path);

  const auto waited = context.run_until([&] { return answer.answered || answer.portal_gone; }, within, stop);
  // Checked first, so an answer that did arrive counts even if the portal left or the wait was
  // stopped as well.
  if (answer.answered) return std::move(answer.response);
  if (answer.portal_gone) return std::unexpected(CaptureError::portal("the portal left the session bus"));
  // Both a stop and a timeout come here, and the request is still open at the portal.
  bus.send(request_path.c_str(), "org.freedesktop.portal.Request", "Close");
  // An empty optional tells a stop by the caller apart from a failure.
  if (waited == ThreadContext::Waited::Stopped) return std::optional<Response>();
  return std::unexpected(CaptureError::no_answer());
}

}  // namespace dovrin::video::capture::portal
