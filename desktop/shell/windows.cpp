#include "desktop/shell/windows.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "desktop/shell/bridge_script.h"
#include "desktop/shell/drawing_mode.h"
#include "desktop/shell/page_commands.h"
#include "desktop/shell/page_restart.h"
#include "desktop/shell/hover_title.h"
#include "desktop/shell/press_tooltip.h"
#include "runtime/try.h"

namespace dovrin::desktop::shell {
namespace {

constexpr std::string_view kPageOrigin = "app://localhost/";

// The page stays on its own origin and opens no windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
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

GtkWindow* new_window(const WindowSpec& spec, GtkApplication* app) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), spec.menubar);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_keep_above(window, spec.keep_above);
  gtk_window_set_focus_on_map(window, spec.focus_on_map);
  if (spec.all_workspaces) gtk_window_stick(window);
  return window;
}

// The host area under the page: black, and where native video will be drawn.
GtkWidget* new_host() {
  GtkWidget* host = gtk_drawing_area_new();
  g_signal_connect(host, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_source_rgb(cr, 0, 0, 0);
                     cairo_paint(cr);
                     return FALSE;
                   }),
                   nullptr);
  return host;
}

// A view of `context` with the bridge for `label` and the page-start scripts. With `related`, the view
// shares related's web process (and so its context): the windows' pages run in one process, which
// costs a further window almost nothing, where a process of its own costs it tens of megabytes; without
// it, the view's page gets a process of its own in `context`. Each
// page still has its own scripts, user messages and channels; the settings are related's own object
// (every window sets the same values on it): a related view made with settings of its own (the default
// drawing policy where the process paints without acceleration) loads nothing, and the older page in
// the process starts again empty.
WebKitWebView* new_view(const std::string& label, const std::vector<std::string>& page_start_scripts,
                        WebKitWebContext* context, WebKitWebView* related) {
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script(label));
  add_script(hover_title_script());
  for (const auto& source : page_start_scripts) add_script(source);

  auto* view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                             webkit_web_view_get_settings(related), "user-content-manager", scripts, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("DOVRIN_WEB_INSPECTOR") != nullptr);
  // The page's console on standard error (WebKit's setting names standard output), for looking into a page
  // from a terminal.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("DOVRIN_WEB_CONSOLE") != nullptr);
  if (machine_drawing_mode() == DrawingMode::Painted)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  hold_tooltips_after_press(view);
  return view;
}

}  // namespace

Windows::~Windows() { close_channels(); }

std::expected<void, std::string> Windows::create(const WindowSpec& spec, GtkApplication* app,
                                                 WebKitWebContext* context) {
  if (find(spec.label)) return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));
  auto win = std::make_unique<Window>();
  win->label = spec.label;
  win->window = new_window(spec, app);
  GtkWidget* overlay = gtk_overlay_new();
  win->host = new_host();
  gtk_container_add(GTK_CONTAINER(overlay), win->host);
  // The first window's view stands for the shared process while it lives; a window made after it closed
  // joins the oldest sharing window still there. A window with a process of its own joins none and is
  // joined by none.
  win->own_process = spec.own_process;
  WebKitWebView* related = nullptr;
  WebKitWebContext* own = context ? context : webkit_web_context_get_default();
  for (const auto& w : windows_)
    if (!spec.own_process && !w->own_process && webkit_web_view_get_context(w->view) == own) {
      related = w->view;
      break;
    }
  win->view = new_view(spec.label, options_.page_start_scripts, context, related);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(win->view));
  gtk_container_add(GTK_CONTAINER(win->window), overlay);
  win->channels = PageChannels::create(spec.label, win->view, options_.page_extension, options_.post);
  win->events = PageEvents::create(win->view, options_.page_extension);
  listen_for_page_commands(win->view, spec.label, options_.post, options_.dispatch);

  g_signal_connect(win->window, "focus-in-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Windows*>(self)->report(GTK_WINDOW(w), WindowEvent::Focused);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(win->window, "focus-out-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Windows*>(self)->report(GTK_WINDOW(w), WindowEvent::Unfocused);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(
      win->window, "destroy",
      G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<Windows*>(self)->on_destroyed(GTK_WINDOW(w)); }), this);

  const std::string uri = std::string(kPageOrigin) + spec.page;
  load_again_after_crash(win->view, spec.label, uri);
  webkit_web_view_load_uri(win->view, uri.c_str());
  gtk_widget_show_all(overlay);
  if (spec.visible) gtk_widget_show(GTK_WIDGET(win->window));
  windows_.push_back(std::move(win));
  publish_labels();
  return {};
}

std::vector<std::string> Windows::labels() const {
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

bool Windows::labelled(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return std::ranges::find(labels_, label) != labels_.end();
}

void Windows::publish_labels() {
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& w : windows_) labels.push_back(w->label);
  std::lock_guard lock(labels_mutex_);
  labels_ = std::move(labels);
}

Window* Windows::find(std::string_view label) {
  for (auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

Window* Windows::find(WebKitWebView* view) {
  for (auto& w : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

std::expected<Window*, std::string> Windows::need(std::string_view label) {
  if (Window* w = find(label)) return w;
  return std::unexpected(fmt::format("no window labelled {}", label));
}

std::expected<void, std::string> Windows::close(std::string_view label) {
  gtk_widget_destroy(GTK_WIDGET(TRY(need(label))->window));
  return {};
}

void Windows::destroy_all() {
  while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.back()->window));
}

void Windows::close_channels() {
  for (auto& w : windows_) w->channels->close();
}

GtkWindow* Windows::to_present() {
  Window* main = find("main");
  if (main && gtk_widget_get_visible(GTK_WIDGET(main->window))) return main->window;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (gtk_widget_get_visible(GTK_WIDGET((*it)->window))) return (*it)->window;
  }
  return main ? main->window : nullptr;
}

void Windows::report(GtkWindow* gtk_window, WindowEvent event) {
  for (auto& w : windows_)
    if (w->window == gtk_window && options_.on_event) options_.on_event(w->label, event);
}

void Windows::on_destroyed(GtkWindow* gtk_window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if ((*it)->window != gtk_window) continue;
    std::unique_ptr<Window> gone = std::move(*it);
    windows_.erase(it);
    publish_labels();
    gone->channels->close();
    if (options_.on_event) options_.on_event(gone->label, WindowEvent::Destroyed);
    if (windows_.empty()) options_.on_last_closed();
    return;
  }
}

}  // namespace dovrin::desktop::shell
