#include "desktop/notify/notifier.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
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

constexpr const char* kServerName = "org.freedesktop.Notifications";

std::mutex clicks_mutex;
Clicks clicks_target;

// The notifications shown and not yet closed, each holding one reference, and the number of times the
// server has gone away. Its ids are its own: a server that starts again numbers from 1, so what the
// one before showed must not hear the new one's clicks. Shown on the notifications' threads, the rest
// on the main loop.
class Shown {
 public:
  std::uint64_t generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }
  // Keeps `notification`, shown while `generation` held; a server gone since takes its reference.
  void keep(NotifyNotification* notification, std::uint64_t generation) {
    {
      std::lock_guard lock(mutex_);
      if (generation == generation_) {
        live_.insert(notification);
        return;
      }
    }
    g_object_unref(notification);
  }
  bool live(NotifyNotification* notification) const {
    std::lock_guard lock(mutex_);
    return live_.contains(notification);
  }
  // The server closed `notification`: its reference goes.
  void closed(NotifyNotification* notification) {
    bool kept = false;
    {
      std::lock_guard lock(mutex_);
      kept = live_.erase(notification) != 0;
    }
    if (kept) g_object_unref(notification);
  }
  // The server went away (or another took its name): every notification it showed is forgotten.
  void server_gone() {
    std::set<NotifyNotification*> gone;
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      gone.swap(live_);
    }
    if (!gone.empty()) log::info(kLogTarget, "notification server gone", {{"forgotten", gone.size()}});
    for (auto* notification : gone) g_object_unref(notification);
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::set<NotifyNotification*> live_;
};

Shown shown;

// The action callback of every shown notification (main loop). `data` is the channel id.
void on_action(NotifyNotification* notification, char* action, gpointer data) {
  if (!shown.live(notification)) return;
  Clicks clicks;
  {
    std::lock_guard lock(clicks_mutex);
    clicks = clicks_target;
  }
  on_click(clicks, action ? action : "", static_cast<std::uint32_t>(GPOINTER_TO_UINT(data)));
}

// A shown notification lives until the server says it closed, or goes away.
void on_closed(NotifyNotification* notification, gpointer) { shown.closed(notification); }

// The unique name owning the server's name, as last seen (main loop).
std::string server_owner;

void on_server_appeared(GDBusConnection*, const char*, const char* owner, gpointer) {
  if (!server_owner.empty() && server_owner != owner) shown.server_gone();
  server_owner = owner;
}

void on_server_vanished(GDBusConnection*, const char*, gpointer) {
  if (server_owner.empty()) return;
  server_owner.clear();
  shown.server_gone();
}

// Whether the notification server reads markup in a body ("body-markup" among its capabilities); asks
// the server, so it runs on a notification's own thread.
bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* cap = caps; cap != nullptr; cap = cap->next) {
    if (std::string_view(static_cast<const char*>(cap->data)) == "body-markup") markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

// The body as the server is to read it: where it reads markup, escaped, so that a message shows as its
// sender wrote it (neither bold text nor a link of their making, nor a body a lone "&" spoils).
std::string body_for_server(const std::string& body) {
  if (body.empty() || !server_reads_markup()) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string text(escaped);
  g_free(escaped);
  return text;
}

void show_now(const appcore::Notification& n) {
  const std::uint64_t generation = shown.generation();
  const std::string body = body_for_server(n.body);
  NotifyNotification* notification =
      notify_notification_new(n.title.c_str(), body.empty() ? nullptr : body.c_str(), identity::kIconName.data());
  // The entry the desktop knows the program by, whatever application id the process runs under.
  notify_notification_set_hint_string(notification, "desktop-entry", identity::kApplicationId.data());
  notify_notification_add_action(notification, "default", "Open", &on_action, GUINT_TO_POINTER(n.channel), nullptr);
  g_signal_connect(notification, "closed", G_CALLBACK(&on_closed), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(notification, &error)) {
    log::warn(kLogTarget, fmt::format("notification: {}", error ? error->message : "the server refused it"));
    if (error) g_error_free(error);
    g_object_unref(notification);
    return;
  }
  shown.keep(notification, generation);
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
  // Watched for the life of the process, on the same context.
  g_bus_watch_name(G_BUS_TYPE_SESSION, kServerName, G_BUS_NAME_WATCHER_FLAGS_NONE, &on_server_appeared,
                   &on_server_vanished, nullptr, nullptr);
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
