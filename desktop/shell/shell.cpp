#include "desktop/shell/shell.h"

#include <gtk/gtk.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "desktop/shell/app_menu.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/bridge_script.h"
#include "desktop/shell/drawing_mode.h"
#include "desktop/shell/event_loop.h"
#include "desktop/shell/ipc_request.h"
#include "desktop/shell/page_files.h"
#include "proto/json.h"
#include "runtime/log.h"

namespace dovrin::desktop::shell {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop";
constexpr std::string_view kPageOrigin = "app://localhost/";

// A GLib reference held for the lifetime of a C++ object.
template <typename T>
struct Ref {
  T* ptr = nullptr;
  Ref() = default;
  explicit Ref(T* owned) : ptr(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    std::swap(ptr, other.ptr);
    return *this;
  }
  ~Ref() {
    if (ptr) g_object_unref(ptr);
  }
};

template <typename Body>
void finish(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
            const std::vector<std::pair<std::string, std::string>>& headers, Body body) {
  auto* held = new Body(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<Body*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, std::string(reason).c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string_view reason_of(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

// A request's reference, released when the last holder lets go.
struct HeldRequest {
  WebKitURISchemeRequest* request;
  explicit HeldRequest(WebKitURISchemeRequest* r) : request(r) { g_object_ref(request); }
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  ~HeldRequest() { g_object_unref(request); }
};

const std::vector<std::pair<std::string, std::string>>& cors_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers{
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
      {"Access-Control-Allow-Headers", "*"},
  };
  return headers;
}

// Reads a request body to its end without blocking the loop, straight into the vector the command gets.
struct BodyRead {
  Ref<GInputStream> stream;
  std::vector<std::uint8_t> data;
  std::size_t used = 0;
  std::move_only_function<void(std::expected<std::vector<std::uint8_t>, std::string>)> done;

  static constexpr std::size_t kChunk = 256 * 1024;

  static void start(BodyRead* read) {
    if (read->data.size() - read->used < kChunk)
      read->data.resize(std::max(read->data.size() * 2, read->used + kChunk));
    g_input_stream_read_async(read->stream.ptr, read->data.data() + read->used, read->data.size() - read->used,
                              G_PRIORITY_DEFAULT, nullptr, &BodyRead::on_read, read);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<BodyRead*>(data);
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (got < 0) {
      std::string text = fmt::format("could not read the request: {}", error->message);
      g_error_free(error);
      read->done(std::unexpected(std::move(text)));
      delete read;
      return;
    }
    if (got == 0) {
      read->data.resize(read->used);
      read->done(std::move(read->data));
      delete read;
      return;
    }
    read->used += static_cast<std::size_t>(got);
    start(read);
  }
};

}  // namespace

// How a window's channel messages reach its page. As user messages to the page's process, whose module
// answers each once the page has it; once one comes back unanswered (the module did not load), every
// message goes as a script with Base64 text instead. Messages sent meanwhile wait until those still
// on their way have come back, so the page sees them in the order sent. Main thread only.
struct ChannelRoute {
  struct Held {
    std::shared_ptr<Channel> channel;
    Channel::Pending pending;
  };
  bool scripts = false;
  int in_flight = 0;
  std::deque<Held> held;
};

// One window: its widgets and the channels its page made.
struct Window {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* host = nullptr;
  std::map<std::uint32_t, std::shared_ptr<Channel>> channels;
  std::shared_ptr<ChannelRoute> route = std::make_shared<ChannelRoute>();
};

struct Shell::Impl : std::enable_shared_from_this<Shell::Impl> {
  ShellOptions options;
  EventLoop loop;
  CommandHandler command_handler;
  std::function<void(std::string)> links_handler;
  std::function<void(std::string_view, WindowEvent)> window_event_handler;

  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  // What each further scheme's registration points at; lives as long as the context.
  struct SchemeRoute {
    Impl* self;
    const SchemeHandler* handler;
  };
  std::vector<std::unique_ptr<SchemeRoute>> routes;
  std::vector<std::unique_ptr<Window>> windows;
  bool started = false;

  Window* find(std::string_view label) {
    for (auto& w : windows)
      if (w->label == label) return w.get();
    return nullptr;
  }
  Window* find(WebKitWebView* view) {
    for (auto& w : windows)
      if (w->view == view) return w.get();
    return nullptr;
  }

  bool post(MainTask task) { return loop.post(std::move(task)); }

  // --- schemes ---

  void register_schemes() {
    context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.page_extension) {
      const std::string dir = options.page_extension_dir.empty() ? page_extension_dir() : options.page_extension_dir;
      webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    }
    webkit_web_context_register_uri_scheme(
        context, "app", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->on_page(r); }, this,
        nullptr);
    webkit_web_context_register_uri_scheme(
        context, "ipc", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->on_ipc(r); }, this,
        nullptr);
    for (const auto& [name, handler] : options.schemes) {
      routes.push_back(std::make_unique<SchemeRoute>(SchemeRoute{this, &handler}));
      webkit_web_context_register_uri_scheme(
          context, name.c_str(),
          [](WebKitURISchemeRequest* r, gpointer data) {
            auto* route = static_cast<SchemeRoute*>(data);
            route->self->on_scheme(*route->handler, r);
          },
          routes.back().get(), nullptr);
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "ipc", "dovrinfile", "dovrinavatar"})
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    for (const char* scheme : {"ipc", "dovrinfile", "dovrinavatar"})
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  // Only the raw path counts: WebKit hands it over as the address has it, percent escapes kept.
  void on_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw && *raw ? raw : "/";
    auto held = std::make_shared<HeldRequest>(request);
    std::weak_ptr<Impl> weak = weak_from_this();
    handler(std::move(path), [held, weak](SchemeAnswer answer) mutable {
      // The request is finished on the main thread whichever thread answers it.
      auto respond = [held, answer = std::move(answer)]() mutable {
        finish(held->request, answer.status, reason_of(answer.status), answer.headers, std::move(answer.body));
      };
      if (g_main_context_is_owner(g_main_context_default())) return respond();
      if (auto self = weak.lock()) self->post(std::move(respond));
    });
  }

  void on_page(WebKitURISchemeRequest* request) {
    PageReply reply = serve_page(webkit_uri_scheme_request_get_path(request), options.extra_pages);
    const auto status = static_cast<unsigned>(reply.status);
    finish(request, status, reason_of(status), reply.headers, std::move(reply.body));
  }

  void on_ipc(WebKitURISchemeRequest* request) {
    auto headers = cors_headers();
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS")
      return finish(request, 204, "No Content", headers, std::string());

    Window* caller = find(webkit_uri_scheme_request_get_web_view(request));
    auto name = ipc::command_name(webkit_uri_scheme_request_get_uri(request));
    if (!caller || !name) {
      headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
      return finish(request, 400, "Bad Request", headers,
                    caller ? name.error() : std::string("not a window of this application"));
    }

    Call call;
    call.command = std::move(*name);
    call.window = caller->label;
    if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          in,
          [](const char* n, const char* v, gpointer out) {
            std::string lower(n);
            for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
            static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(std::move(lower), v);
          },
          &call.headers);
    }
    call.kind = ipc::body_kind(call.header("content-type"));

    g_object_ref(request);
    std::weak_ptr<Impl> weak = weak_from_this();
    auto deliver = [request, weak](bool ok, std::string text) mutable {
      // Answers may come from tasks on other threads; the request is finished on the main thread.
      auto respond = [request, ok, text = std::move(text)]() mutable {
        auto headers = cors_headers();
        headers.emplace_back("Content-Type", ok ? "application/json" : "text/plain; charset=utf-8");
        finish(request, ok ? 200 : 400, ok ? "OK" : "Bad Request", headers, std::move(text));
        g_object_unref(request);
      };
      if (g_main_context_is_owner(g_main_context_default())) return respond();
      auto self = weak.lock();
      if (!self || !self->post(std::move(respond))) g_object_unref(request);
    };

    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return dispatch(std::move(call), Responder(std::move(deliver)));

    auto* read = new BodyRead{Ref<GInputStream>(body), {}, 0, {}};
    read->done = [weak, call = std::move(call),
                  deliver = std::move(deliver)](std::expected<std::vector<std::uint8_t>, std::string> bytes) mutable {
      Responder reply(std::move(deliver));
      if (!bytes) return reply.fail(std::move(bytes.error()));
      auto self = weak.lock();
      if (!self) return reply.fail("the application is closing");
      call.body = std::move(*bytes);
      self->dispatch(std::move(call), std::move(reply));
    };
    BodyRead::start(read);
  }

  void dispatch(Call call, Responder reply) {
    if (call.command == "__window_exists" || call.command == "__window_close") return window_command(call, reply);
    if (!command_handler) return reply.fail(unknown_command(call.command));
    command_handler(std::move(call), std::move(reply));
  }

  // The two commands behind the bridge's window(label) and close().
  void window_command(const Call& call, Responder& reply) {
    auto args = Arguments::of(call);
    if (!args) return reply.fail(args.error());
    auto label = args->get<std::string>("label");
    if (!label) return reply.fail(label.error());
    if (call.command == "__window_exists") return reply.json(find(*label) ? "true" : "false");
    if (auto closed = close(*label); !closed) return reply.fail(closed.error());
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

  // --- windows ---

  std::expected<void, std::string> create_window(const WindowSpec& spec) {
    if (find(spec.label)) return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));
    auto win = std::make_unique<Window>();
    win->label = spec.label;
    win->window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(win->window), spec.menubar);
    gtk_window_set_title(win->window, spec.title.c_str());
    gtk_window_set_default_size(win->window, spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(win->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_keep_above(win->window, spec.keep_above);
    gtk_window_set_focus_on_map(win->window, spec.focus_on_map);
    if (spec.all_workspaces) gtk_window_stick(win->window);

    // The host area under the page: black, and where native video will be drawn.
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* host = gtk_drawing_area_new();
    g_signal_connect(host, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_set_source_rgb(cr, 0, 0, 0);
                       cairo_paint(cr);
                       return FALSE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(overlay), host);
    win->host = host;

    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& source) {
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(scripts, script);
      webkit_user_script_unref(script);
    };
    add_script(bridge_script(spec.label));
    for (const auto& source : options.page_start_scripts) add_script(source);

    win->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
    g_object_unref(scripts);
    WebKitSettings* settings = webkit_web_view_get_settings(win->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("DOVRIN_WEB_INSPECTOR") != nullptr);
    // The page's console on standard output, for looking into a page from a terminal.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("DOVRIN_WEB_CONSOLE") != nullptr);
    if (machine_drawing_mode() == DrawingMode::Painted)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(win->view, &clear);
    g_signal_connect(win->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), nullptr);
    g_signal_connect(
        win->view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(win->view));
    gtk_container_add(GTK_CONTAINER(win->window), overlay);

    g_object_set_data(G_OBJECT(win->window), "dovrin-shell", this);
    g_signal_connect(win->window, "focus-in-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->window_event(GTK_WINDOW(w), WindowEvent::Focused);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(win->window, "focus-out-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->window_event(GTK_WINDOW(w), WindowEvent::Unfocused);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(
        win->window, "destroy",
        G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<Impl*>(self)->on_destroyed(GTK_WINDOW(w)); }), this);

    webkit_web_view_load_uri(win->view, (std::string(kPageOrigin) + spec.page).c_str());
    gtk_widget_show_all(overlay);
    if (spec.visible) gtk_widget_show(GTK_WIDGET(win->window));
    windows.push_back(std::move(win));
    return {};
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri || !std::string_view(uri).starts_with(kPageOrigin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  void window_event(GtkWindow* gtk_window, WindowEvent event) {
    for (auto& w : windows)
      if (w->window == gtk_window && window_event_handler) window_event_handler(w->label, event);
  }

  void on_destroyed(GtkWindow* gtk_window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      if ((*it)->window != gtk_window) continue;
      std::unique_ptr<Window> gone = std::move(*it);
      windows.erase(it);
      for (auto& [id, channel] : gone->channels) channel->close();
      if (window_event_handler) window_event_handler(gone->label, WindowEvent::Destroyed);
      if (windows.empty()) loop.quit(0);
      return;
    }
  }

  // What a second start without a link brings forward: the main window while it is shown; else the
  // newest shown window (a compact window stands in for the main window it hid); else the main window.
  GtkWindow* window_to_present() {
    Window* main = find("main");
    if (main && gtk_widget_get_visible(GTK_WIDGET(main->window))) return main->window;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if (gtk_widget_get_visible(GTK_WIDGET((*it)->window))) return (*it)->window;
    }
    return main ? main->window : nullptr;
  }

  std::expected<Window*, std::string> need(std::string_view label) {
    if (Window* w = find(label)) return w;
    return std::unexpected(fmt::format("no window labelled {}", label));
  }

  std::expected<void, std::string> close(std::string_view label) {
    auto w = need(label);
    if (!w) return std::unexpected(w.error());
    gtk_widget_destroy(GTK_WIDGET((*w)->window));
    return {};
  }

  // --- events and channels ---

  void evaluate(WebKitWebView* view, const std::string& script, std::move_only_function<void()> done = nullptr) {
    using Done = std::move_only_function<void()>;
    auto* boxed = done ? new Done(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
            g_object_unref(value);
          if (error) g_error_free(error);
          if (auto* finished = static_cast<Done*>(data)) {
            (*finished)();
            delete finished;
          }
        },
        boxed);
  }

  void emit_now(const std::string& event, const std::string& payload, const std::optional<std::string>& only) {
    for (auto& w : windows) {
      if (only && w->label != *only) continue;
      evaluate(w->view, emit_script(event, payload, only.has_value()));
    }
  }

  std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view label, std::uint32_t id) {
    auto w = need(label);
    if (!w) return std::unexpected(w.error());
    auto& slot = (*w)->channels[id];
    if (!slot) {
      std::weak_ptr<Impl> weak = weak_from_this();
      std::string window_label(label);
      slot = std::make_shared<Channel>(window_label, id, [weak, window_label, id] {
        if (auto self = weak.lock())
          self->post([weak, window_label, id] {
            if (auto me = weak.lock()) me->flush(window_label, id);
          });
      });
    }
    return slot;
  }

  void flush(const std::string& label, std::uint32_t id) {
    Window* w = find(label);
    if (!w) return;
    auto it = w->channels.find(id);
    if (it == w->channels.end()) return;
    std::shared_ptr<Channel> channel = it->second;
    for (auto& pending : channel->take()) {
      ChannelRoute& route = *w->route;
      if (options.page_extension && !route.scripts) {
        send_message(w->view, channel, std::move(pending), w->route);
      } else if (route.in_flight > 0) {
        route.held.push_back({channel, std::move(pending)});
      } else {
        send_script(w->view, channel, std::move(pending));
      }
    }
  }

  void send_script(WebKitWebView* view, const std::shared_ptr<Channel>& channel, Channel::Pending pending) {
    if (channel->closed()) return channel->delivered(std::move(pending));
    const auto data = pending.data();
    gchar* text = g_base64_encode(data.data(), data.size());
    const std::string script = message_script(channel->id(), text);
    g_free(text);
    auto held = std::make_shared<Channel::Pending>(std::move(pending));
    evaluate(view, script, [channel, held] { channel->delivered(std::move(*held)); });
  }

  // The page's process gets a duplicate of the buffer's descriptor and the message's size, reads the
  // bytes straight into the page's array buffer and answers; only then may the buffer be written again.
  void send_message(WebKitWebView* view, const std::shared_ptr<Channel>& channel, Channel::Pending pending,
                    const std::shared_ptr<ChannelRoute>& route) {
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* error = nullptr;
    const gint handle = g_unix_fd_list_append(fds, pending.buffer.fd(), &error);
    if (handle < 0) {
      // Out of descriptors: from this message on the window's messages go as scripts, in their turn.
      log::warn(kTarget, "channel messages to the page as scripts",
                {{"error", error ? error->message : "no descriptor"}});
      if (error) g_error_free(error);
      g_object_unref(fds);
      route->scripts = true;
      if (route->in_flight > 0) return route->held.push_back({channel, std::move(pending)});
      return send_script(view, channel, std::move(pending));
    }
    struct Sent {
      std::shared_ptr<Impl> self;
      WebKitWebView* view;
      std::shared_ptr<Channel> channel;
      Channel::Pending pending;
      std::shared_ptr<ChannelRoute> route;
    };
    const std::uint32_t id = channel->id();
    const auto bytes = static_cast<guint64>(pending.bytes);
    auto* sent = new Sent{shared_from_this(), WEBKIT_WEB_VIEW(g_object_ref(view)), channel, std::move(pending), route};
    ++route->in_flight;
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new_with_fd_list("dovrin-channel", g_variant_new("(uht)", id, handle, bytes), fds),
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
          std::unique_ptr<Sent> sent(static_cast<Sent*>(user));
          ChannelRoute& route = *sent->route;
          --route.in_flight;
          GError* error = nullptr;
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (reply) {
            g_object_unref(reply);
            sent->channel->delivered(std::move(sent->pending));
          } else {
            if (error) g_error_free(error);
            route.scripts = true;
            sent->self->send_script(sent->view, sent->channel, std::move(sent->pending));
          }
          if (route.in_flight == 0) {
            for (auto& held : route.held) sent->self->send_script(sent->view, held.channel, std::move(held.pending));
            route.held.clear();
          }
          g_object_unref(sent->view);
        },
        sent);
    g_object_unref(fds);
  }

  // WebKit loads every module of this folder into the page's processes: the installed program's own,
  // else the build tree's.
  static std::string page_extension_dir() {
    if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
      gchar* bin = g_path_get_dirname(exe);
      gchar* dir = g_build_filename(bin, "..", "lib", "dovrin-web", nullptr);
      gchar* module = g_build_filename(dir, "libdovrin_page_extension.so", nullptr);
      const bool installed = g_file_test(module, G_FILE_TEST_EXISTS);
      std::string out = dir;
      g_free(module);
      g_free(dir);
      g_free(bin);
      g_free(exe);
      if (installed) return out;
    }
    return DOVRIN_PAGE_EXTENSION_BUILD_DIR;
  }
};

Shell::Shell(ShellOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

Shell::~Shell() {
  for (auto& w : impl_->windows)
    for (auto& [id, channel] : w->channels) channel->close();
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->app) g_object_unref(impl_->app);
}

void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void Shell::set_links_handler(std::function<void(std::string)> handler) { impl_->links_handler = std::move(handler); }
void Shell::set_window_event_handler(std::function<void(std::string_view, WindowEvent)> handler) {
  impl_->window_event_handler = std::move(handler);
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

std::vector<Ref<GFile>> files_of(const std::vector<std::string>& urls) {
  std::vector<Ref<GFile>> files;
  for (const auto& url : urls) files.emplace_back(g_file_new_for_uri(url.c_str()));
  return files;
}

}  // namespace

int Shell::run(MainTask on_ready, MainTask on_exit) {
  Impl* impl = impl_.get();
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  if (!impl->options.single_instance) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  impl->app = gtk_application_new(impl->options.application_id.c_str(), flags);

  // GTK starts (and opens the display) when the first instance registers.
  g_signal_connect(impl->app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     self->register_schemes();
                     self->add_default_actions();
                   }),
                   impl);
  g_signal_connect(impl->app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     if (GtkWindow* front = static_cast<Impl*>(data)->window_to_present()) gtk_window_present(front);
                   }),
                   impl);
  g_signal_connect(impl->app, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
                     std::vector<std::string> links;
                     for (gint i = 0; i < count; ++i) {
                       gchar* uri = g_file_get_uri(files[i]);
                       links.emplace_back(uri);
                       g_free(uri);
                     }
                     auto* self = static_cast<Impl*>(data);
                     if (self->links_handler) self->links_handler(json_list(links));
                   }),
                   impl);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl->app), nullptr, &error)) {
    log::warn(kTarget, "single instance", {{"error", error->message}});
    g_error_free(error);
  }
  if (g_application_get_is_remote(G_APPLICATION(impl->app))) {
    if (impl->options.urls.empty()) {
      g_application_activate(G_APPLICATION(impl->app));
    } else {
      auto files = files_of(impl->options.urls);
      std::vector<GFile*> raw;
      for (auto& f : files) raw.push_back(f.ptr);
      g_application_open(G_APPLICATION(impl->app), raw.data(), static_cast<gint>(raw.size()), "");
    }
    // The call to the first instance is only queued: it must reach the bus before this process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(impl->app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
  }

  // Holding the application keeps GTK from ending it between windows; the loop is ours.
  g_application_hold(G_APPLICATION(impl->app));
  impl->started = true;
  for (const auto& spec : impl->options.windows) {
    if (auto made = impl->create_window(spec); !made)
      log::warn(kTarget, "window", {{"label", spec.label}, {"error", made.error()}});
  }
  if (!on_ready) on_ready = [] {};
  const int status = impl->loop.run(std::move(on_ready), std::move(on_exit));
  for (auto& w : impl->windows)
    for (auto& [id, channel] : w->channels) channel->close();
  while (!impl->windows.empty()) gtk_widget_destroy(GTK_WIDGET(impl->windows.back()->window));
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
  for (auto& w : impl_->windows)
    g_object_notify(G_OBJECT(gtk_widget_get_settings(GTK_WIDGET(w->window))), "gtk-shell-shows-menubar");
}

bool Shell::post(MainTask task) { return impl_->post(std::move(task)); }
bool Shell::post_and_wait(MainTask task) { return impl_->loop.post_and_wait(std::move(task)); }

std::expected<void, std::string> Shell::emit(std::string_view event, std::string payload) {
  std::weak_ptr<Impl> weak = impl_;
  const bool posted = impl_->post([weak, event = std::string(event), payload = std::move(payload)] {
    if (auto self = weak.lock()) self->emit_now(event, payload, std::nullopt);
  });
  if (!posted) return std::unexpected(std::string("the event loop has ended"));
  return {};
}

std::expected<void, std::string> Shell::emit_to(std::string_view label, std::string_view event, std::string payload) {
  std::weak_ptr<Impl> weak = impl_;
  std::string window(label);
  // The window is looked up when the event is delivered; one gone by then just misses it.
  const bool posted = impl_->post([weak, event = std::string(event), payload = std::move(payload), window] {
    if (auto self = weak.lock()) self->emit_now(event, payload, window);
  });
  if (!posted) return std::unexpected(std::string("the event loop has ended"));
  return {};
}

std::expected<void, std::string> Shell::create_window(const WindowSpec& spec) { return impl_->create_window(spec); }
bool Shell::has_window(std::string_view label) {
  bool found = false;
  impl_->loop.post_and_wait([&] { found = impl_->find(label) != nullptr; });
  return found;
}

std::vector<std::string> Shell::window_labels() {
  std::vector<std::string> labels;
  impl_->loop.post_and_wait([&] {
    for (auto& w : impl_->windows) labels.push_back(w->label);
  });
  return labels;
}

namespace {
template <typename F>
std::expected<void, std::string> on_window(Shell::Impl& impl, std::string_view label, F&& f) {
  auto w = impl.need(label);
  if (!w) return std::unexpected(w.error());
  f((*w)->window);
  return {};
}
}  // namespace

std::expected<void, std::string> Shell::show(std::string_view label) {
  return on_window(*impl_, label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
std::expected<void, std::string> Shell::hide(std::string_view label) {
  return on_window(*impl_, label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
std::expected<void, std::string> Shell::unminimize(std::string_view label) {
  return on_window(*impl_, label, [](GtkWindow* w) { gtk_window_deiconify(w); });
}
std::expected<void, std::string> Shell::focus(std::string_view label) {
  return on_window(*impl_, label, [](GtkWindow* w) { gtk_window_present(w); });
}
std::expected<void, std::string> Shell::close(std::string_view label) { return impl_->close(label); }
bool Shell::is_active(std::string_view label) {
  Window* w = impl_->find(label);
  return w && gtk_window_is_active(w->window);
}
void Shell::set_title(std::string_view label, const std::string& title) {
  (void)on_window(*impl_, label, [&](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}
void Shell::set_keep_above(std::string_view label) {
  (void)on_window(*impl_, label, [](GtkWindow* w) { gtk_window_set_keep_above(w, TRUE); });
}
std::optional<Shell::NativeWidgets> Shell::native_widgets(std::string_view label) {
  Window* w = impl_->find(label);
  if (!w) return std::nullopt;
  return NativeWidgets{w->host, w->view};
}
std::expected<void, std::string> Shell::evaluate(std::string_view label, std::string_view script) {
  auto w = impl_->need(label);
  if (!w) return std::unexpected(w.error());
  impl_->evaluate((*w)->view, std::string(script));
  return {};
}

std::expected<std::shared_ptr<Channel>, std::string> Shell::channel(std::string_view window, std::uint32_t id) {
  return impl_->channel(window, id);
}

}  // namespace dovrin::desktop::shell
