/*
 * Plays the desktop's side of the tray on a given bus: one class takes the StatusNotifierWatcher
 * name and collects the items that register, the other reads an item's properties and menu and
 * clicks in it. The watcher runs a GLib loop on its own thread, and its D-Bus callbacks there
 * share the item list and the name's state with the test's thread under one mutex and condition
 * variable. A test starts the watcher, waits for an item and hands that item to the client, whose
 * calls block on a separate connection.
 */
#include "tests/desktop/menu/status_watcher.h"

#include <future>

namespace dovrin::testing {
namespace {

// A loaded machine can keep the program's main loop from answering for seconds; the tests' own
// bounds (20 s per condition, the test's timeout) decide when it has stopped answering.
constexpr int kCallTimeoutMs = 30000;

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Opens a connection of its own, not the process's shared one, and the caller owns it. The message
// bus flag makes GLib say Hello to the bus, without which the connection gets no unique name. On
// failure it returns null and fills `error`.
GDBusConnection* connect(const std::string& address, std::string& error) {
  GError* e = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (!bus) {
    error = e->message;
    g_error_free(e);
  }
  return bus;
}

}  // namespace

std::expected<std::unique_ptr<StatusWatcher>, std::string> StatusWatcher::start(const std::string& address) {
  std::unique_ptr<StatusWatcher> w(new StatusWatcher());
  std::promise<std::string> started;
  auto result = started.get_future();
  StatusWatcher* self = w.get();
  w->context_ = g_main_context_new();
  w->loop_ = g_main_loop_new(w->context_, FALSE);
  w->thread_ = std::thread([self, address, &started] {
    // GLib delivers the callbacks of objects and names to the context that is the thread's default
    // when they are registered. So this push comes before the connection and both registrations,
    // and `loop_` runs the same context.
    g_main_context_push_thread_default(self->context_);
    std::string error;
    self->bus_ = connect(address, error);
    if (!self->bus_) {
      // The prefix means a failure always arrives as non-empty text, which is how start() tells it
      // from success.
      started.set_value("connect: " + error);
      g_main_context_pop_thread_default(self->context_);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{&StatusWatcher::on_call, &StatusWatcher::on_get, nullptr, {}};
    // The object is registered before the name is requested, so a program that sees the name
    // appear can call it at once.
    self->object_ = g_dbus_connection_register_object(self->bus_, "/StatusNotifierWatcher", node->interfaces[0],
                                                      &vtable, self, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    self->name_ = g_bus_own_name_on_connection(
        self->bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          auto* me = static_cast<StatusWatcher*>(data);
          std::lock_guard lock(me->mutex_);
          me->owned_ = true;
          me->changed_.notify_all();
        },
        [](GDBusConnection*, const char*, gpointer data) {
          auto* me = static_cast<StatusWatcher*>(data);
          std::lock_guard lock(me->mutex_);
          me->lost_ = true;
          me->changed_.notify_all();
        },
        self, nullptr);
    started.set_value("");
    // Blocks here until the destructor quits the loop. Then the name and the object are given up,
    // and the flush sends what is still queued before the connection closes.
    g_main_loop_run(self->loop_);
    g_bus_unown_name(self->name_);
    g_dbus_connection_unregister_object(self->bus_, self->object_);
    g_dbus_connection_flush_sync(self->bus_, nullptr, nullptr);
    g_dbus_connection_close_sync(self->bus_, nullptr, nullptr);
    g_object_unref(self->bus_);
    self->bus_ = nullptr;
    g_main_context_pop_thread_default(self->context_);
  });
  if (std::string error = result.get(); !error.empty()) return std::unexpected(error);
  std::unique_lock lock(w->mutex_);
  // The name callbacks run from the loop, so this also waits until the loop is turning. On failure
  // `lock` is released before `w` is destroyed, as it was declared later, so the join in the
  // destructor does not run with the mutex held.
  if (!w->changed_.wait_for(lock, std::chrono::seconds(10), [&] { return w->owned_ || w->lost_; }) || w->lost_)
    return std::unexpected(std::string("the watcher's name was not given to us"));
  return w;
}

StatusWatcher::~StatusWatcher() {
  if (thread_.joinable()) {
    // Has the loop's own context carry out the quit, which also wakes a loop that is waiting for
    // events. The loop and context are released only after the join, because the thread uses them
    // until its end.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

void StatusWatcher::on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusWatcher*>(data);
  const char* arg = nullptr;
  // GDBus checks arguments against the XML above, and both methods take one string, so this format
  // fits either. `arg` points into `parameters` and is not freed.
  g_variant_get(parameters, "(&s)", &arg);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    // An item names either its object path on the caller's connection or a bus name of its own.
    StatusItem item = arg[0] == '/' ? StatusItem{sender, arg} : StatusItem{arg, "/StatusNotifierItem"};
    {
      std::lock_guard lock(self->mutex_);
      self->items_.push_back(item);
      self->changed_.notify_all();
    }
    // Sent after the lock is dropped. Name and path are joined into one text: a caller ":1.7" that
    // registers "/StatusNotifierItem" is announced as ":1.7/StatusNotifierItem".
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", (item.name + item.path).c_str()),
                                  nullptr);
  }
  // A null value answers with an empty result. A host registration gets the same answer and is not
  // recorded.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusWatcher::on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                                gpointer data) {
  auto* self = static_cast<StatusWatcher*>(data);
  const std::string_view name = property;
  // Claims that a host is present, so a program that checks for one before showing its item goes
  // on.
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  std::lock_guard lock(self->mutex_);
  for (const StatusItem& item : self->items_) g_variant_builder_add(&list, "s", (item.name + item.path).c_str());
  return g_variant_builder_end(&list);
}

std::vector<StatusItem> StatusWatcher::items() {
  std::lock_guard lock(mutex_);
  return items_;
}

// Returns at once if an item has already registered. It gives the earliest one and leaves it in
// the list, so a second call returns the same item; nullopt means the time ran out.
std::optional<StatusItem> StatusWatcher::wait_item(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

StatusClient::StatusClient(const std::string& address) {
  std::string error;
  // A failure leaves `bus_` null and its text is not kept; each later call then fails with "not
  // connected to the bus".
  bus_ = connect(address, error);
}

StatusClient::~StatusClient() {
  if (bus_) g_object_unref(bus_);
}

// Takes over floating `parameters` and returns a reply that the caller must release, or null with
// the reason in `last_error_`. A reply of another type than `reply_type` counts as an error, so
// callers can unpack with a fixed format. Success does not clear an earlier `last_error_`.
GVariant* StatusClient::call(const std::string& name, const std::string& path, const char* interface,
                             const char* method, GVariant* parameters, const char* reply_type) {
  if (!bus_) {
    last_error_ = "not connected to the bus";
    // The call would have consumed the floating value; as nothing is sent, sinking and releasing
    // it frees it.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), interface, method, parameters,
                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (error) {
    last_error_ = std::string(interface) + "." + method + ": " + error->message;
    g_error_free(error);
  }
  return reply;
}

std::optional<std::string> StatusClient::property(const StatusItem& item, const char* name) {
  GVariant* reply = call(item.name, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> text;
  // Menu is an object path and other properties are strings, so both are read as text. A value of
  // any other type gives nullopt, the same as a failed call.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::optional<std::vector<MenuEntry>> StatusClient::menu(const StatusItem& item) {
  auto path = property(item, "Menu");
  if (!path) return std::nullopt;
  // Asks for the layout from the root (0), to full depth (-1), with an empty name list, which
  // means all properties. The reply holds a revision and the root node, and the root is an id, its
  // properties and its children. Only those direct children are read below.
  GVariant* reply = call(item.name, *path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!reply) return std::nullopt;
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<MenuEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child is wrapped in a variant of its own and has to be unwrapped before its fields can
    // be read.
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &entry.id, &props, nullptr);
    const char* text = nullptr;
    gboolean flag = TRUE;
    gint32 number = 0;
    // A lookup that finds nothing leaves its target alone, so a property the program did not send
    // keeps the entry's default. The borrowed text points into `props`, which must therefore stay
    // alive until the end of the round.
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) entry.separator = std::string_view(text) == "separator";
    if (g_variant_lookup(props, "enabled", "b", &flag)) entry.enabled = flag;
    if (g_variant_lookup(props, "toggle-type", "&s", &text)) entry.check = std::string_view(text) == "checkmark";
    // Only 1 counts as checked; 0 and any value for an undetermined state read as unchecked.
    if (g_variant_lookup(props, "toggle-state", "i", &number)) entry.checked = number == 1;
    bool visible = true;
    if (g_variant_lookup(props, "visible", "b", &flag)) visible = flag;
    // Hidden entries are left out, so a position in the result counts visible entries only. Clicks
    // go by `id`, not by position.
    if (visible) entries.push_back(entry);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

// `id` is one that menu() returned. True means the program answered the event, not that the action
// behind the item has finished.
bool StatusClient::click(const StatusItem& item, int id) {
  auto path = property(item, "Menu");
  if (!path) return false;
  GVariant* reply = call(item.name, *path, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace dovrin::testing
