#include "client/audio/sched/realtime.h"

#include <gio/gio.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "runtime/log.h"

namespace dovrin::audio::sched {
namespace {

constexpr std::string_view kTarget = "client::audio::sched";
constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr int kCallTimeoutMs = 1000;
// The service refuses processes that could run away with a core: it wants a limit on the CPU time a
// real-time thread may take without sleeping. Its usual maximum, used when it does not say.
constexpr std::int64_t kDefaultRtTimeUs = 200000;

std::atomic<bool> g_reported{false};

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

std::string take_message(GError* raw) {
  ErrorPtr error(raw);
  return error ? std::string(error->message) : std::string("unknown error");
}

// The calling thread's policy, set by the process itself; an error text when it may not.
std::optional<std::string> set_direct(std::uint32_t priority) {
  sched_param param{};
  param.sched_priority = static_cast<int>(priority);
  if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return std::nullopt;
  return fmt::format("sched_setscheduler: {}", std::strerror(errno));
}

BusPtr open_bus(const Options& options, std::string& failure) {
  GError* raw = nullptr;
  GDBusConnection* bus = nullptr;
  if (options.service_bus) {
    bus = g_dbus_connection_new_for_address_sync(
        options.service_bus->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
  } else {
    bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw);
  }
  if (bus == nullptr) failure = fmt::format("system bus: {}", take_message(raw));
  return BusPtr(bus);
}

// One property of the service, or none when it cannot be read.
VariantPtr property(GDBusConnection* bus, const char* name) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", kService, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  if (reply == nullptr) {
    ErrorPtr dropped(raw);
    return nullptr;
  }
  VariantPtr owned(reply);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return VariantPtr(value);
}

// Lowers RLIMIT_RTTIME to what the service demands, when it is higher or unlimited.
void limit_rt_time(std::int64_t usec_max) {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  const auto wanted = static_cast<rlim_t>(usec_max);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= wanted && limit.rlim_cur <= wanted) return;
  limit.rlim_cur = std::min(limit.rlim_cur, wanted);
  limit.rlim_max = std::min(limit.rlim_max, wanted);
  (void)setrlimit(RLIMIT_RTTIME, &limit);
}

// The calling thread's policy, set by the service; an error text when it refuses or is not there.
std::optional<std::string> set_through_service(std::uint32_t priority, const Options& options) {
  std::string failure;
  auto bus = open_bus(options, failure);
  if (!bus) return failure;
  if (auto max = property(bus.get(), "MaxRealtimePriority");
      max && g_variant_is_of_type(max.get(), G_VARIANT_TYPE_INT32)) {
    priority =
        std::min<std::uint32_t>(priority, static_cast<std::uint32_t>(std::max(1, g_variant_get_int32(max.get()))));
  }
  std::int64_t usec_max = kDefaultRtTimeUs;
  if (auto max = property(bus.get(), "RTTimeUSecMax"); max && g_variant_is_of_type(max.get(), G_VARIANT_TYPE_INT64)) {
    usec_max = std::max<std::int64_t>(1, g_variant_get_int64(max.get()));
  }
  limit_rt_time(usec_max);
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), kService, kPath, kService, "MakeThreadRealtimeWithPID",
      g_variant_new("(ttu)", static_cast<guint64>(getpid()), static_cast<guint64>(gettid()), priority), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  if (reply == nullptr) return fmt::format("real-time service: {}", take_message(raw));
  g_variant_unref(reply);
  return std::nullopt;
}

}  // namespace

Way make_realtime(std::uint32_t priority, const Options& options) {
  std::string reasons;
  if (options.direct) {
    auto failed = set_direct(priority);
    if (!failed) return Way::Direct;
    reasons = *failed;
  }
  auto failed = set_through_service(priority, options);
  if (!failed) return Way::Service;
  if (!reasons.empty()) reasons += "; ";
  reasons += *failed;
  if (!g_reported.exchange(true)) {
    log::info(kTarget, "audio threads run at normal priority", {{"reason", reasons}});
  }
  return Way::None;
}

}  // namespace dovrin::audio::sched
