#include "desktop/notify/notifier.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "proto/json.h"
#include "runtime/log.h"

namespace dovrin::desktop::notify {
namespace {

// Channel ids at or above this do not fit the notification's signed 32-bit id.
constexpr std::uint64_t kFirstUnfitChannel = std::uint64_t{1} << 31;

constexpr const char* kLauncherPath = "/org/dovrin/desktop/LauncherEntry";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";

std::mutex clicks_mutex;
Clicks clicks_target;

// The action callback of every shown notification (main loop). `data` is the channel id.
void on_action(NotifyNotification*, char* action, gpointer data) {
  Clicks clicks;
  {
    std::lock_guard lock(clicks_mutex);
    clicks = clicks_target;
  }
  on_click(clicks, action ? action : "", static_cast<std::uint32_t>(GPOINTER_TO_UINT(data)));
}

// A shown notification lives until the server says it closed.
void on_closed(NotifyNotification* notification, gpointer) { g_object_unref(notification); }

void show_now(const appcore::Notification& n) {
  NotifyNotification* notification =
      notify_notification_new(n.title.c_str(), n.body.empty() ? nullptr : n.body.c_str(), identity::kIconName.data());
  // The entry the desktop knows the program by, whatever application id the process runs under.
  notify_notification_set_hint_string(notification, "desktop-entry", identity::kApplicationId.data());
  notify_notification_add_action(notification, "default", "Open", &on_action, GUINT_TO_POINTER(n.channel), nullptr);
  g_signal_connect(notification, "closed", G_CALLBACK(&on_closed), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(notification, &error)) {
    log::warn(kLogTarget, fmt::format("notification: {}", error ? error->message : "the server refused it"));
    if (error) g_error_free(error);
    g_object_unref(notification);
  }
}

void ensure_initialised() {
  if (!notify_is_initted()) notify_init("Dovrin");
}

}  // namespace

void setup(Clicks clicks) {
  {
    std::lock_guard lock(clicks_mutex);
    clicks_target = std::move(clicks);
  }
  ensure_initialised();
  // The first request makes the component's connection to the server on this (main) thread's context,
  // where the server's click signals are then delivered.
  GList* caps = notify_get_server_caps();
  g_list_free_full(caps, g_free);
}

void on_click(const Clicks& clicks, std::string_view action, std::optional<std::uint32_t> channel) {
  if (action != "default") return;
  log::info(kLogTarget, "notification clicked",
            {{"channel", channel ? std::to_string(*channel) : std::string("None")}});
  if (clicks.shell && clicks.show_main) (void)clicks.shell->post([show = clicks.show_main] { show(); });
  if (!channel) return;
  if (clicks.send) clicks.send(appcore::Event{appcore::Event::OpenText{*channel}});
  if (clicks.shell) {
    std::string payload;
    proto::json::Writer(payload).unsigned_number(*channel);
    (void)clicks.shell->emit("openChat", std::move(payload));
  }
}

bool ask() {
  ensure_initialised();
  GList* caps = notify_get_server_caps();
  const bool allowed = caps != nullptr;
  g_list_free_full(caps, g_free);
  log::info(kLogTarget, "notification permission", {{"allowed", allowed}});
  return allowed;
}

std::string launcher_uri() { return fmt::format("application://{}", kDesktopFile); }

void Notifier::show(const appcore::Notification& notification) {
  if (permission_ == Permission::Refused) return;
  if (permission_ == Permission::Unknown) {
    permission_ = ask() ? Permission::Allowed : Permission::Refused;
    if (permission_ == Permission::Refused) return;
  }
  if (notification.channel >= kFirstUnfitChannel) return;
  try {
    std::thread([notification] { show_now(notification); }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the notification is dropped.
  }
}

void Notifier::badge(std::uint64_t n) {
  if (last_badge_ == n) return;
  last_badge_ = n;
  if (!shell_.has_window("main")) return;
  const bool posted = shell_.post([n] {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
      const auto count =
          static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
      g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
      g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(n != 0));
      g_dbus_connection_emit_signal(bus, nullptr, kLauncherPath, kLauncherInterface, "Update",
                                    g_variant_new("(sa{sv})", launcher_uri().c_str(), &properties), &error);
      g_object_unref(bus);
    }
    if (error) {
      log::warn(kLogTarget, fmt::format("dock badge: {}", error->message));
      g_error_free(error);
    }
  });
  if (!posted) log::warn(kLogTarget, "dock badge: the event loop has ended");
}

}  // namespace dovrin::desktop::notify
