// dovrin-test-notifications: a desktop notification server of our own on the session bus, for tests.
// It owns org.freedesktop.Notifications, answers the capabilities "actions" and "body" (and
// "body-markup" with --markup, as most desktops' servers do), prints each
// Notify call as "NOTIFY id=N summary=TEXT body=TEXT actions=A,B,... icon=ICON desktop-entry=HINT" (the
// hint empty when absent) and, 200 ms later, clicks it
// (ActionInvoked with "default", then NotificationClosed). It also prints every launcher-entry Update
// signal on the bus as "UPDATE URI count=N visible=true|false". "OWNED" once the name is its own.
// With --restart-after-first it neither clicks nor closes the first notification; 200 ms after it, it
// says "RESTARTING" and starts itself again (without the option), as a server that was restarted: a new
// owner of the name that numbers its notifications from 1 again.

#include <gio/gio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

GDBusConnection* bus = nullptr;
guint next_id = 0;
bool restart_after_first = false;
bool markup = false;
std::string self;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

gboolean click(gpointer data) {
  const guint id = GPOINTER_TO_UINT(data);
  const char* path = "/org/freedesktop/Notifications";
  const char* iface = "org.freedesktop.Notifications";
  g_dbus_connection_emit_signal(bus, nullptr, path, iface, "ActionInvoked", g_variant_new("(us)", id, "default"),
                                nullptr);
  g_dbus_connection_emit_signal(bus, nullptr, path, iface, "NotificationClosed", g_variant_new("(uu)", id, 2u),
                                nullptr);
  say("CLICKED id=" + std::to_string(id));
  return G_SOURCE_REMOVE;
}

gboolean restart(gpointer) {
  say("RESTARTING");
  g_dbus_connection_close_sync(bus, nullptr, nullptr);  // the name and the ids go with this connection
  ::execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
  std::perror("exec");
  std::exit(1);
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* call, gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    const char* caps[] = {"actions", "body", markup ? "body-markup" : nullptr, nullptr};
    g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "test", "dovrin", "1", "1.2"));
  } else if (name == "CloseNotification") {
    g_dbus_method_invocation_return_value(call, nullptr);
  } else if (name == "Notify") {
    const char* app = nullptr;
    guint replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint timeout = 0;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    std::string list;
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) list += (list.empty() ? "" : ",") + std::string(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    if (!g_variant_lookup(hints, "desktop-entry", "&s", &entry)) entry = "";
    const guint id = ++next_id;
    say("NOTIFY id=" + std::to_string(id) + " summary=" + summary + " body=" + body + " actions=" + list +
        " icon=" + icon + " desktop-entry=" + entry);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", id));
    if (restart_after_first) {
      g_timeout_add(200, &restart, nullptr);
    } else {
      g_timeout_add(200, &click, GUINT_TO_POINTER(id));
    }
  } else {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void on_update(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer) {
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(params, "(&s@a{sv})", &uri, &properties);
  gint64 count = -1;
  gboolean visible = TRUE;
  g_variant_lookup(properties, "count", "x", &count);
  g_variant_lookup(properties, "count-visible", "b", &visible);
  g_variant_unref(properties);
  say(std::string("UPDATE ") + uri + " count=" + std::to_string(count) + " visible=" + (visible ? "true" : "false"));
}

}  // namespace

int main(int argc, char** argv) {
  self = "/proc/self/exe";
  for (int i = 1; i < argc; ++i) {
    restart_after_first = restart_after_first || std::string(argv[i]) == "--restart-after-first";
    markup = markup || std::string(argv[i]) == "--markup";
  }
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_update, nullptr, nullptr);
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { say("OWNED"); }, nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
