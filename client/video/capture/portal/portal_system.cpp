#include "client/video/capture/portal/portal_system.h"

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client/video/capture/picker.h"
#include "client/video/capture/portal/bus.h"
#include "client/video/capture/portal/portal_source.h"
#include "client/video/capture/portal/session.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace dovrin::video::capture::portal {

namespace {

constexpr std::string_view kTarget = "client::video::capture";

// Source types and pointer modes of the portal's documentation.
constexpr std::uint32_t kMonitor = 1, kWindow = 2;
constexpr std::uint32_t kCursorHidden = 1, kCursorEmbedded = 2;

// One pick's run: stopped when a newer pick or close_picker takes over.
struct PickRun {
  PickRun() : context(g_main_context_new()) {}
  ~PickRun() { g_main_context_unref(context); }
  PickRun(const PickRun&) = delete;
  PickRun& operator=(const PickRun&) = delete;

  void stop() {
    stopped = true;
    g_main_context_wakeup(context);
  }

  GMainContext* context;
  std::atomic<bool> stopped{false};
};

// A value of the screen-cast interface's properties; none when the portal does not offer it.
std::optional<std::uint32_t> property(const Bus& bus, const char* name, std::chrono::milliseconds within) {
  auto reply = bus.call(kPortalPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kScreenCast, name),
                        "(v)", within);
  if (!reply) return std::nullopt;
  GVariant* raw = nullptr;
  g_variant_get(reply->get(), "(v)", &raw);
  VariantPtr value(raw);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(value.get());
}

// The options a{sv} of a request: its handle_token and `more`.
GVariant* options_with(const std::string& token, const std::vector<std::pair<const char*, GVariant*>>& more = {}) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  for (const auto& [key, value] : more) g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

std::string refused(const char* what, std::uint32_t code) {
  return CaptureError::portal(fmt::format("{} was refused (response {})", what, code)).message();
}

// A stage of the dialogue: what it found, or what the pick ends with (none when it was stopped).
template <typename T>
using Stage = std::expected<T, std::optional<PickAnswer>>;

// Opens the screen-cast session; its handle.
Stage<std::string> open_session(const Bus& b, PickRun& run, const Options& options, ThreadContext& context) {
  const auto within = options.within;
  const std::string session_token = next_token(), create_token = next_token();
  auto created = request(
      b, context, "CreateSession",
      g_variant_new("(@a{sv})", options_with(create_token,
                                             {{"session_handle_token", g_variant_new_string(session_token.c_str())}})),
      create_token, within, within, &run.stopped);
  if (!created) return std::unexpected(created.error().message());
  if (!*created) return std::unexpected(std::nullopt);
  if ((*created)->code != 0) return std::unexpected(refused("opening a session", (*created)->code));
  const gchar* handle = nullptr;
  if (!g_variant_lookup((*created)->results.get(), "session_handle", "&s", &handle) &&
      !g_variant_lookup((*created)->results.get(), "session_handle", "&o", &handle))
    return std::unexpected(CaptureError::portal("the portal opened a session without a handle").message());
  return std::string(handle);
}

// Asks for one monitor or window, with the pointer drawn in where the portal can.
Stage<void> select_sources(const Bus& b, PickRun& run, const Options& options, ThreadContext& context,
                           const std::string& handle) {
  const auto within = options.within;
  const std::uint32_t types = property(b, "AvailableSourceTypes", within).value_or(kMonitor);
  const std::uint32_t cursors = property(b, "AvailableCursorModes", within).value_or(0);
  const std::string select_token = next_token();
  const std::uint32_t wanted = (types & (kMonitor | kWindow)) != 0 ? types & (kMonitor | kWindow) : kMonitor;
  std::vector<std::pair<const char*, GVariant*>> select = {{"types", g_variant_new_uint32(wanted)},
                                                           {"multiple", g_variant_new_boolean(FALSE)}};
  // The pointer drawn into the pictures where the portal can, else left out (never sent as metadata).
  if ((cursors & kCursorEmbedded) != 0) {
    select.emplace_back("cursor_mode", g_variant_new_uint32(kCursorEmbedded));
  } else if ((cursors & kCursorHidden) != 0) {
    select.emplace_back("cursor_mode", g_variant_new_uint32(kCursorHidden));
  }
  GVariant* select_options = options_with(select_token, select);
  auto selected = request(b, context, "SelectSources", g_variant_new("(o@a{sv})", handle.c_str(), select_options),
                          select_token, within, within, &run.stopped);
  if (!selected) return std::unexpected(selected.error().message());
  if (!*selected) return std::unexpected(std::nullopt);
  if ((*selected)->code != 0) return std::unexpected(refused("choosing what may be shared", (*selected)->code));
  return {};
}

// The desktop's picker: the user takes the time they need. Its results when something was granted.
Stage<Response> run_picker(const Bus& b, PickRun& run, const Options& options, ThreadContext& context,
                           const std::string& handle) {
  const std::string start_token = next_token();
  auto started =
      request(b, context, "Start", g_variant_new("(os@a{sv})", handle.c_str(), "", options_with(start_token)),
              start_token, std::nullopt, options.within, &run.stopped);
  if (!started) return std::unexpected(started.error().message());
  if (!*started) return std::unexpected(std::nullopt);
  if ((*started)->code == 1) return std::unexpected(Cancelled{});
  if ((*started)->code != 0) {
    return std::unexpected(
        CaptureError::portal(fmt::format("the share picker failed (response {})", (*started)->code)).message());
  }
  return std::move(**started);
}

// The stream the picker granted, as a source of `session`.
PickAnswer granted_target(const Response& started, std::shared_ptr<Session> session) {
  GVariantIter* streams = nullptr;
  if (!g_variant_lookup(started.results.get(), "streams", "a(ua{sv})", &streams))
    return CaptureError::portal("the desktop granted no stream").message();
  std::uint32_t node = 0;
  GVariant* props = nullptr;
  const bool has_stream = g_variant_iter_next(streams, "(u@a{sv})", &node, &props);
  g_variant_iter_free(streams);
  if (!has_stream) return CaptureError::portal("the desktop granted no stream").message();
  VariantPtr stream_props(props);
  gint32 width = 0, height = 0;
  if (!g_variant_lookup(stream_props.get(), "size", "(ii)", &width, &height) || width <= 0 || height <= 0)
    return CaptureError::portal("the desktop did not say the stream's size").message();
  log::info(kTarget, "screen cast granted",
            {{"node", static_cast<std::int64_t>(node)}, {"width", width}, {"height", height}});
  return Target{
      portal_source(std::move(session), node, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)),
      capture_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))};
}

// The portal's dialogue for one pick, on its own thread; none when the pick was stopped.
std::optional<PickAnswer> converse(PickRun& run, const Options& options, ThreadContext& context) {
  auto bus = Bus::connect(options.bus_address, options.within, context);
  if (!bus) return bus.error().message();
  const Bus& b = **bus;
  auto handle = open_session(b, run, options, context);
  if (!handle) return std::move(handle.error());
  auto session = std::make_shared<Session>(*bus, *handle, options.within);
  if (auto selected = select_sources(b, run, options, context, *handle); !selected) return std::move(selected.error());
  auto started = run_picker(b, run, options, context, *handle);
  if (!started) return std::move(started.error());
  return granted_target(*started, std::move(session));
}

class PortalSystem final : public System {
 public:
  explicit PortalSystem(Options options) : options_(std::move(options)) {}

  std::uint32_t main_display() override { return 0; }
  bool has_permission() override { return available(options_); }
  bool request_permission() override { return has_permission(); }
  bool picker_available() override { return true; }
  // Displays are chosen in the desktop's picker; none is known by id.
  std::expected<Target, CaptureError> display(std::uint32_t id) override {
    return std::unexpected(CaptureError::no_display(id));
  }

  void present_picker() override {
    auto run = std::make_shared<PickRun>();
    rt::NamedThread older;
    {
      std::lock_guard lock(mutex_);
      older = std::move(thread_);
    }
    // A pick asked for from the answer of the one before runs on that one's thread: it ends by itself.
    if (older.get_id() == std::this_thread::get_id()) {
      older.detach();
    } else {
      older.stop_and_join();
    }
    auto thread = rt::try_spawn_named("screencast-pick", [run, options = options_] {
      std::optional<PickAnswer> outcome;
      {
        ThreadContext context(run->context);
        outcome = converse(*run, options, context);
      }
      // A stopped pick was superseded: its request is answered by whoever stopped it.
      if (outcome && !run->stopped.load()) answer(std::move(*outcome));
    });
    if (!thread) {
      answer(CaptureError::portal(fmt::format("spawn screencast-pick thread: {}", thread.error().message())).message());
      return;
    }
    thread->on_stop([run] { run->stop(); });
    std::lock_guard lock(mutex_);
    thread_ = std::move(*thread);
    current_ = run;
  }

  // Stops the pick that waits, without waiting for its thread (the next pick or the system's end joins it).
  void close_picker() override {
    std::lock_guard lock(mutex_);
    if (auto run = current_.lock()) run->stop();
  }

 private:
  Options options_;
  std::mutex mutex_;
  std::weak_ptr<PickRun> current_;
  rt::NamedThread thread_;
};

}  // namespace

bool available(const Options& options) {
  ThreadContext context;
  auto bus = Bus::connect(options.bus_address, options.within, context);
  return bus && property(**bus, "version", options.within).has_value();
}

std::shared_ptr<System> portal_system(Options options) { return std::make_shared<PortalSystem>(std::move(options)); }

}  // namespace dovrin::video::capture::portal
