#include "desktop/shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include <fmt/format.h>

#include "desktop/shell/app_menu.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/event_loop.h"
#include "desktop/shell/glib_ref.h"
#include "desktop/shell/hover_title.h"
#include "desktop/shell/page_script.h"
#include "desktop/shell/schemes.h"
#include "desktop/shell/windows.h"
#include "proto/json.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::desktop::shell {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop";

SchemeOptions scheme_options(ShellOptions& options) {
  return {.extra_pages = std::move(options.extra_pages),
          .schemes = std::move(options.schemes),
          .page_extension = options.page_extension,
          .page_extension_dir = std::move(options.page_extension_dir),
          .ephemeral_storage = options.ephemeral_storage};
}

}  // namespace

// The application and its loop; the web context with its schemes and the windows each have their own
// owner here, and reach back only through the posting function and the dispatch of commands.
struct Shell::Impl : std::enable_shared_from_this<Shell::Impl> {
  ShellOptions options;
  SchemeOptions scheme_options;
  EventLoop loop;
  CommandHandler command_handler;
  std::function<void(std::string)> links_handler;

  GtkApplication* app = nullptr;
  std::shared_ptr<Schemes> schemes;  // made when GTK starts
  std::unique_ptr<Windows> windows;

  explicit Impl(ShellOptions shell_options)
      : options(std::move(shell_options)), scheme_options(shell::scheme_options(options)) {}

  // Posts to the loop while this shell lives; for callers that may outlive it.
  PageChannels::Post poster() {
    return [weak = weak_from_this()](MainTask task) {
      auto self = weak.lock();
      return self && self->loop.post(std::move(task));
    };
  }

  void make_windows() {
    windows = std::make_unique<Windows>(
        WindowsOptions{.page_start_scripts = options.page_start_scripts,
                       .page_extension = options.page_extension,
                       .post = poster(),
                       .dispatch = [this](Call call, Responder reply) { dispatch(std::move(call), std::move(reply)); },
                       .on_event = {},
                       .on_last_closed = [this] { loop.quit(0); }});
  }

  void start_schemes() {
    schemes = Schemes::create(
        std::move(scheme_options), poster(),
        [this](WebKitWebView* view) -> std::optional<std::string> {
          if (Window* w = windows->find(view)) return w->label;
          return std::nullopt;
        },
        [this](Call call, Responder reply) { dispatch(std::move(call), std::move(reply)); });
  }

  void dispatch(Call call, Responder reply) {
    if (call.command == "__window_exists" || call.command == "__window_close") return window_command(call, reply);
    if (call.command == kHoverTitleCommand) {
      if (Window* w = windows->find(call.window)) look_again_under_pointer(w->view);
      return reply.json("null");
    }
    if (!command_handler) return reply.fail(unknown_command(call.command));
    command_handler(std::move(call), std::move(reply));
  }

  // The two commands behind the bridge's window(label) and close().
  void window_command(const Call& call, Responder& reply) {
    auto args = Arguments::of(call);
    if (!args) return reply.fail(args.error());
    auto label = args->get<std::string>("label");
    if (!label) return reply.fail(label.error());
    if (call.command == "__window_exists") return reply.json(windows->find(*label) ? "true" : "false");
    if (auto closed = windows->close(*label); !closed) return reply.fail(closed.error());
    reply.json("null");
  }

  // The actions of the default application menu (app_menu.h).
  void add_default_actions() {
    GSimpleAction* quit = g_simple_action_new(kQuitAction, nullptr);
    g_signal_connect(
        quit, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Impl*>(self)->loop.quit(0); }), this);
    GSimpleAction* minimize = g_simple_action_new(kMinimizeAction, nullptr);
    g_signal_connect(minimize, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       if (GtkWindow* active = gtk_application_get_active_window(static_cast<Impl*>(self)->app))
                         gtk_window_iconify(active);
                     }),
                     this);
    for (GSimpleAction* action : {quit, minimize}) {
      g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
      g_object_unref(action);
    }
    const char* quit_keys[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(app, "app.quit", quit_keys);
  }

  std::expected<void, std::string> create_window(const WindowSpec& spec) {
    return windows->create(spec, app, schemes ? schemes->context() : nullptr);
  }

  void emit_now(const std::string& event, const std::string& payload, const std::optional<std::string>& only) {
    for (const auto& w : windows->all()) {
      if (only && w->label != *only) continue;
      w->events->emit({.event = event, .payload = payload, .this_window_only = only.has_value()});
    }
  }

  // Posts an event for every window, or for `only`; a window gone by the time it is delivered misses it.
  std::expected<void, std::string> emit(std::string event, std::string payload, std::optional<std::string> only) {
    std::weak_ptr<Impl> weak = weak_from_this();
    const bool posted =
        loop.post([weak, event = std::move(event), payload = std::move(payload), only = std::move(only)] {
          if (auto self = weak.lock()) self->emit_now(event, payload, only);
        });
    if (!posted) return std::unexpected(std::string("the event loop has ended"));
    return {};
  }
};

Shell::Shell(ShellOptions options) : impl_(std::make_shared<Impl>(std::move(options))) { impl_->make_windows(); }

Shell::~Shell() {
  impl_->windows->close_channels();
  impl_->schemes.reset();
  if (impl_->app) g_object_unref(impl_->app);
}

void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void Shell::set_links_handler(std::function<void(std::string)> handler) { impl_->links_handler = std::move(handler); }
void Shell::set_window_event_handler(std::function<void(std::string_view, WindowEvent)> handler) {
  impl_->windows->set_event_handler(std::move(handler));
}

namespace {

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    proto::json::write_string(out, items[i]);
  }
  return out + "]";
}

// Every window's icon from now on (and those already made), from PNG files; one that does not load is
// left out.
void set_window_icons(const std::vector<std::span<const unsigned char>>& pngs) {
  GList* icons = nullptr;
  for (std::span<const unsigned char> png : pngs) {
    GInputStream* in = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
    GError* error = nullptr;
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, &error)) {
      icons = g_list_append(icons, icon);
    } else {
      log::warn(kTarget, "window icon", {{"error", error->message}});
      g_error_free(error);
    }
    g_object_unref(in);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// What the application answers: GTK starting (the schemes and the default actions; the display opens
// when the first instance registers), a second start without a link (the front window comes forward)
// and the links a later instance hands over.
void connect_application(Shell::Impl* impl) {
  g_signal_connect(impl->app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<Shell::Impl*>(data);
                     self->start_schemes();
                     self->add_default_actions();
                     set_window_icons(self->options.window_icons);
                   }),
                   impl);
  g_signal_connect(impl->app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     if (GtkWindow* front = static_cast<Shell::Impl*>(data)->windows->to_present())
                       gtk_window_present(front);
                   }),
                   impl);
  g_signal_connect(impl->app, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
                     std::vector<std::string> links;
                     for (gint i = 0; i < count; ++i) {
                       gchar* uri = g_file_get_uri(files[i]);
                       links.emplace_back(uri);
                       g_free(uri);
                     }
                     auto* self = static_cast<Shell::Impl*>(data);
                     if (self->links_handler) self->links_handler(json_list(links));
                   }),
                   impl);
}

// A later instance: hands its links (or, without any, a start) to the first one, and returns the
// status to end with. GLib's own run of a second instance does this: with the program's name alone on
// its line it asks the first instance to activate, with links it asks it to open them (each read as
// g_file_new_for_commandline_arg reads a URI); it then waits until the call has left on the bus and
// drops the instance's registration, which an application freed while still registered warns about.
int hand_over_links(Shell::Impl& impl) {
  const gchar* program = g_get_prgname();
  std::vector<std::string> line{program != nullptr ? program : "dovrin"};
  line.insert(line.end(), impl.options.urls.begin(), impl.options.urls.end());
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return g_application_run(G_APPLICATION(impl.app), static_cast<int>(line.size()), argv.data());
}

}  // namespace

int Shell::run(MainTask on_ready, MainTask on_exit) {
  Impl* impl = impl_.get();
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  if (!impl->options.single_instance) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  impl->app = gtk_application_new(impl->options.application_id.c_str(), flags);

  connect_application(impl);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl->app), nullptr, &error)) {
    log::warn(kTarget, "single instance", {{"error", error->message}});
    g_error_free(error);
  }
  if (g_application_get_is_remote(G_APPLICATION(impl->app))) {
    if (!impl->options.handed_over_notice.empty()) std::fputs(impl->options.handed_over_notice.c_str(), stderr);
    return hand_over_links(*impl);
  }

  // Holding the application keeps GTK from ending it between windows; the loop is ours.
  g_application_hold(G_APPLICATION(impl->app));
  for (const auto& spec : impl->options.windows) {
    if (auto made = impl->create_window(spec); !made)
      log::warn(kTarget, "window", {{"label", spec.label}, {"error", made.error()}});
  }
  if (!on_ready) on_ready = [] {};
  const int status = impl->loop.run(std::move(on_ready), std::move(on_exit));
  impl->windows->close_channels();
  impl->windows->destroy_all();
  g_application_release(G_APPLICATION(impl->app));
  return status;
}

void Shell::quit(int status) { impl_->loop.quit(status); }

const std::vector<std::string>& Shell::opened_urls() const { return impl_->options.urls; }
GtkApplication* Shell::application() const { return impl_->app; }
void Shell::set_menubar(GMenuModel* bar) {
  gtk_application_set_menubar(impl_->app, bar);
  // A window takes the application's bar when it is realized or when the desktop's "shell shows the
  // menu bar" setting changes; windows made before the bar are told of a change.
  for (const auto& w : impl_->windows->all())
    g_object_notify(G_OBJECT(gtk_widget_get_settings(GTK_WIDGET(w->window))), "gtk-shell-shows-menubar");
}

bool Shell::post(MainTask task) { return impl_->loop.post(std::move(task)); }
bool Shell::post_and_wait(MainTask task) { return impl_->loop.post_and_wait(std::move(task)); }

std::expected<void, std::string> Shell::emit(std::string_view event, std::string payload) {
  return impl_->emit(std::string(event), std::move(payload), std::nullopt);
}

std::expected<void, std::string> Shell::emit_to(std::string_view label, std::string_view event, std::string payload) {
  return impl_->emit(std::string(event), std::move(payload), std::string(label));
}

std::expected<void, std::string> Shell::create_window(const WindowSpec& spec) { return impl_->create_window(spec); }
bool Shell::has_window(std::string_view label) { return impl_->windows->labelled(label); }

std::vector<std::string> Shell::window_labels() { return impl_->windows->labels(); }

namespace {
template <typename F>
std::expected<void, std::string> on_window(Windows& windows, std::string_view label, F&& f) {
  f(TRY(windows.need(label))->window);
  return {};
}
}  // namespace

std::expected<void, std::string> Shell::show(std::string_view label) {
  return on_window(*impl_->windows, label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
std::expected<void, std::string> Shell::hide(std::string_view label) {
  return on_window(*impl_->windows, label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
std::expected<void, std::string> Shell::unminimize(std::string_view label) {
  return on_window(*impl_->windows, label, [](GtkWindow* w) { gtk_window_deiconify(w); });
}
std::expected<void, std::string> Shell::focus(std::string_view label) {
  return on_window(*impl_->windows, label, [](GtkWindow* w) { gtk_window_present(w); });
}
std::expected<void, std::string> Shell::close(std::string_view label) { return impl_->windows->close(label); }
bool Shell::is_active(std::string_view label) {
  Window* w = impl_->windows->find(label);
  return w && gtk_window_is_active(w->window);
}
void Shell::set_title(std::string_view label, const std::string& title) {
  (void)on_window(*impl_->windows, label, [&](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}
void Shell::set_keep_above(std::string_view label) {
  (void)on_window(*impl_->windows, label, [](GtkWindow* w) { gtk_window_set_keep_above(w, TRUE); });
}
std::optional<Shell::NativeWidgets> Shell::native_widgets(std::string_view label) {
  Window* w = impl_->windows->find(label);
  if (!w) return std::nullopt;
  return NativeWidgets{w->host, w->view};
}
std::expected<void, std::string> Shell::evaluate(std::string_view label, std::string_view script) {
  evaluate_script(TRY(impl_->windows->need(label))->view, std::string(script));
  return {};
}

std::expected<std::shared_ptr<Channel>, std::string> Shell::channel(std::string_view window, std::uint32_t id) {
  return TRY(impl_->windows->need(window))->channels->channel(id);
}

}  // namespace dovrin::desktop::shell
