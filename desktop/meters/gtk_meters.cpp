#include "desktop/meters/gtk_meters.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "desktop/meters/page_under.h"
#include "desktop/native_video/widget_box.h"
#include "desktop/shell/shell.h"
#include "runtime/log.h"

namespace dovrin::desktop::meters {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop::meters";
// A pass every other frame of a 60 Hz display, as the page's ticker runs them.
constexpr guint kPassMs = 33;

}  // namespace

struct NativeMeters::Layer {
  Layer(NativeMeters& o, std::string name, GtkWidget* over, WebKitWebView* web_view, const rt::Clock& c,
        const PassWatch& w)
      : owner(o),
        label(std::move(name)),
        area(GTK_WIDGET(g_object_ref(over))),
        view(WEBKIT_WEB_VIEW(g_object_ref(web_view))),
        toplevel(GTK_WIDGET(g_object_ref(gtk_widget_get_toplevel(over)))),
        clock(c),
        watch(w) {
    draw_handler = g_signal_connect(area, "draw", G_CALLBACK(&Layer::on_draw), this);
    map_handler = g_signal_connect_swapped(area, "map", G_CALLBACK(&Layer::on_shown_changed), this);
    unmap_handler = g_signal_connect_swapped(area, "unmap", G_CALLBACK(&Layer::on_shown_changed), this);
    load_handler = g_signal_connect(view, "load-changed", G_CALLBACK(&Layer::on_load), this);
    // Iconified (or unmapped by someone else, which GDK reports so) and fully covered: GTK draws
    // nothing there, so the passes wait too.
    gtk_widget_add_events(toplevel, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    state_handler = g_signal_connect(toplevel, "window-state-event", G_CALLBACK(&Layer::on_window_state), this);
    visibility_handler = g_signal_connect(toplevel, "visibility-notify-event", G_CALLBACK(&Layer::on_visibility), this);
    if (GdkWindow* w = gtk_widget_get_window(toplevel))
      iconified = (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  ~Layer() {
    if (timer) g_source_remove(timer);
    for (auto [object, handler] : {std::pair{G_OBJECT(toplevel), state_handler},
                                   {G_OBJECT(toplevel), visibility_handler},
                                   {G_OBJECT(view), load_handler},
                                   {G_OBJECT(area), draw_handler},
                                   {G_OBJECT(area), map_handler},
                                   {G_OBJECT(area), unmap_handler}})
      if (g_signal_handler_is_connected(object, handler)) g_signal_handler_disconnect(object, handler);
    // The area goes with its window; while the window lives it leaves the overlay with this layer.
    if (GtkWidget* parent = gtk_widget_get_parent(area)) gtk_container_remove(GTK_CONTAINER(parent), area);
    g_object_unref(toplevel);
    g_object_unref(view);
    g_object_unref(area);
  }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  bool painted() const {
    return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) ==
           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  }

  // The layer's widget pixels that cover a box of the page (CSS pixels), a pixel more on every side,
  // within the layer.
  PixelBox pixels_of(const Rect& r) const {
    const auto box = native_video::widget_box(r.x, r.y, r.w, r.h, webkit_web_view_get_zoom_level(view), 1);
    const int x = std::max(box.x, 0), y = std::max(box.y, 0);
    const int right = std::min(box.x + box.w, gtk_widget_get_allocated_width(area));
    const int bottom = std::min(box.y + box.h, gtk_widget_get_allocated_height(area));
    return {x, y, std::max(right - x, 0), std::max(bottom - y, 0)};
  }

  // The meters' boxes whose page is kept from GTK's draws: every meter's, while the view paints.
  // Whether passes may draw straight into the window: while the view paints, on X11, where that was
  // tried; elsewhere every pass goes through GTK's frame.
  bool direct() const { return painted() && GDK_IS_X11_DISPLAY(gtk_widget_get_display(area)); }

  void follow_places() {
    std::vector<PixelBox> boxes;
    if (direct())
      for (const Rect& clip : meters.clips())
        if (clip.w > 0 && clip.h > 0) boxes.push_back(pixels_of(clip));
    under.follow(boxes);
  }

  // Draws the boxes (CSS pixels) again. While the view paints, a box whose page is kept is drawn at
  // once, straight into the window; the rest GTK draws in its next frame, as one region. While the
  // view composites (GL), only a column the view's full height is drawn over correctly by the page
  // below (see the tiles' host area), so the box grows to that column.
  void redraw(const std::vector<Rect>& boxes) {
    if (boxes.empty()) return;
    const bool paints = painted();
    const int full = gtk_widget_get_allocated_height(area);
    cairo_region_t* queued = cairo_region_create();
    std::vector<PixelBox> now;
    for (const Rect& r : boxes) {
      if (!(r.w > 0) || !(r.h > 0)) continue;
      const PixelBox box = pixels_of(r);
      const cairo_rectangle_int_t rect =
          paints ? cairo_rectangle_int_t{box.x, box.y, box.w, box.h} : cairo_rectangle_int_t{box.x, 0, box.w, full};
      if (rect.width <= 0 || rect.height <= 0) continue;
      if (paints && under.holds(box))
        now.push_back(box);
      else
        cairo_region_union_rectangle(queued, &rect);
    }
    // Each box once; one that GTK draws in part anyway is left to GTK whole.
    std::sort(now.begin(), now.end(), [](const PixelBox& a, const PixelBox& b) {
      return std::tie(a.y, a.x, a.w, a.h) < std::tie(b.y, b.x, b.w, b.h);
    });
    now.erase(std::unique(now.begin(), now.end()), now.end());
    const auto to_gtk = [&](const PixelBox& b) {
      const cairo_rectangle_int_t rect{b.x, b.y, b.w, b.h};
      if (cairo_region_contains_rectangle(queued, &rect) == CAIRO_REGION_OVERLAP_OUT) return false;
      cairo_region_union_rectangle(queued, &rect);
      return true;
    };
    std::erase_if(now, to_gtk);
    if (!draw_now(now))
      for (const PixelBox& b : now) {
        const cairo_rectangle_int_t rect{b.x, b.y, b.w, b.h};
        cairo_region_union_rectangle(queued, &rect);
      }
    if (!cairo_region_is_empty(queued)) gtk_widget_queue_draw_region(area, queued);
    cairo_region_destroy(queued);
  }

  // Draws the layer's `boxes` (widget pixels) into the window now, in one frame of their own, each over
  // the page kept under it; false when the window cannot be drawn into now.
  bool draw_now(const std::vector<PixelBox>& boxes) {
    if (boxes.empty()) return true;
    GdkWindow* window = gtk_widget_get_window(area);
    if (!window || !gtk_widget_is_drawable(area)) return false;
    // The layer draws into a window of the overlay's; the drawing goes to the native window holding it.
    GtkAllocation at;
    gtk_widget_get_allocation(area, &at);
    int ox = at.x, oy = at.y;
    while (window && !gdk_window_has_native(window)) {
      int x = 0, y = 0;
      gdk_window_get_position(window, &x, &y);
      ox += x;
      oy += y;
      window = gdk_window_get_parent(window);
    }
    if (!window) return false;
    cairo_region_t* frame = cairo_region_create();
    for (const PixelBox& box : boxes) {
      const cairo_rectangle_int_t in_window{box.x + ox, box.y + oy, box.w, box.h};
      cairo_region_union_rectangle(frame, &in_window);
    }
    GdkDrawingContext* context = gdk_window_begin_draw_frame(window, frame);
    cairo_t* cr = context ? gdk_drawing_context_get_cairo_context(context) : nullptr;
    if (cr) {
      cairo_save(cr);
      cairo_translate(cr, ox, oy);
      for (const PixelBox& box : boxes) under.paint(cr, box);
      for (const PixelBox& box : boxes) cairo_rectangle(cr, box.x, box.y, box.w, box.h);
      cairo_clip(cr);
      drawing_now = true;
      gtk_widget_draw(area, cr);
      drawing_now = false;
      cairo_restore(cr);
    }
    if (context) gdk_window_end_draw_frame(window, context);
    cairo_region_destroy(frame);
    return true;
  }

  // Whether GTK would draw the layer: mapped, not iconified and not fully covered.
  bool shown() const { return gtk_widget_get_mapped(area) && !iconified && !obscured; }

  // One pass: moves the meters on by the time since the last one (at most the longest step) and asks
  // for the boxes that changed; whether anything still moves.
  bool step() {
    const rt::Instant now = clock.now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    owner.take_levels(this);
    Pass pass = meters.pass(dt);
    redraw(pass.redraw);
    if (watch) watch(label, pass.moving);
    return pass.moving;
  }

  // Draws what changed at once (new places) unless passes run, and starts them if anything moves.
  void run_now() {
    if (timer || !shown()) return;
    last = clock.now();
    if (step()) start();
  }

  // Starts the timer of the passes, and stops it.
  void start() {
    timer = g_timeout_add(kPassMs, &Layer::on_timer, this);
    owner.timers_changed();
  }
  void stop() {
    if (!timer) return;
    g_source_remove(timer);
    timer = 0;
    owner.timers_changed();
  }

  // Starts the passes when they rest: the first one a pass from now, as the page's ticker starts.
  void wake() {
    if (timer || !shown()) return;
    last = clock.now();
    start();
  }

  // Stops the passes while hidden; once shown again one pass moves the meters on by the time away
  // (as a pass after a pause does) and draws them, and the passes go on if anything moves.
  void follow_shown() {
    if (shown() != seen) {
      seen = !seen;
      log::info(kTarget, fmt::format("meters of {} {}", label,
                                     seen ? "run again: the window is seen" : "wait: the window is not seen"));
    }
    if (!seen) {
      stop();
      return;
    }
    if (timer) return;
    if (step()) start();
  }

  static void on_shown_changed(gpointer data) { static_cast<Layer*>(data)->follow_shown(); }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Layer*>(data);
    self->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->follow_shown();
    return FALSE;
  }

  static gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    auto* self = static_cast<Layer*>(data);
    self->obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    self->follow_shown();
    return FALSE;
  }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<Layer*>(data);
    if (self->step()) return G_SOURCE_CONTINUE;
    // Levels that came since the pass are taken (and the passes started again) by timers_changed.
    self->timer = 0;
    self->owner.timers_changed();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Layer*>(data);
    // GTK's own draw: what lies under the meters now, kept for the passes to draw over.
    if (!self->drawing_now) self->under.keep(cr);
    const double zoom = webkit_web_view_get_zoom_level(self->view);
    cairo_save(cr);
    cairo_scale(cr, zoom, zoom);
    self->meters.paint(cr);
    cairo_restore(cr);
    return FALSE;
  }

  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* self = static_cast<Layer*>(data);
    self->meters.set_places({});
    self->follow_places();
    self->run_now();
  }

  NativeMeters& owner;
  std::string label;
  GtkWidget* area;
  WebKitWebView* view;
  GtkWidget* toplevel;
  const rt::Clock& clock;
  const PassWatch& watch;
  WindowMeters meters;
  PageUnder under;
  bool drawing_now = false;  // in draw_now's own draw of the layer
  rt::Instant last{};
  guint timer = 0;
  bool iconified = false;
  bool obscured = false;
  bool seen = true;  // shown() when last followed
  gulong draw_handler = 0;
  gulong map_handler = 0;
  gulong unmap_handler = 0;
  gulong load_handler = 0;
  gulong state_handler = 0;
  gulong visibility_handler = 0;
};

NativeMeters::NativeMeters(shell::Shell& shell, const rt::Clock& clock) : shell_(shell), clock_(clock) {}

NativeMeters::~NativeMeters() = default;

std::expected<void, std::string> NativeMeters::place(std::string_view window, std::vector<Place> meters) {
  auto it = layers_.find(window);
  if (it == layers_.end()) {
    auto widgets = shell_.native_widgets(window);
    if (!widgets || !widgets->view) return std::unexpected(fmt::format("no window labelled {}", window));
    GtkWidget* overlay = widgets->host ? gtk_widget_get_parent(widgets->host) : nullptr;
    if (!overlay || !GTK_IS_OVERLAY(overlay))
      return std::unexpected(fmt::format("the window {} has no layer over its page", window));
    GtkWidget* area = gtk_drawing_area_new();
    // Drawn into the overlay's own window for it, which lets the pointer through to the page: a drawing
    // area with a window of its own would take every click and motion over the whole page.
    gtk_widget_set_has_window(area, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), area);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), area, TRUE);
    gtk_widget_show(area);
    auto layer = std::make_unique<Layer>(*this, std::string(window), area, widgets->view, clock_, watch_);
    layer->meters.set_levels(levels_);
    it = layers_.emplace(std::string(window), std::move(layer)).first;
    log::info(kTarget, fmt::format("meters drawn over the page of {}", window));
  }
  Layer& layer = *it->second;
  layer.meters.set_places(std::move(meters));
  layer.follow_places();
  layer.run_now();
  return {};
}

void NativeMeters::levels(MeterLevels levels) {
  bool post = false;
  {
    std::lock_guard lock(handover_);
    newest_ = std::move(levels);
    ++handed_;
    // While passes run, the next one takes them; else the main thread is woken once for all that come
    // before it looks.
    post = !passing_ && !posted_;
    posted_ = posted_ || post;
  }
  if (!post) return;
  (void)shell_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->on_levels();
  });
}

void NativeMeters::on_levels() {
  {
    std::lock_guard lock(handover_);
    posted_ = false;
  }
  take_levels(nullptr);
}

void NativeMeters::take_levels(const Layer* stepping) {
  {
    std::lock_guard lock(handover_);
    if (handed_ == taken_) return;
    levels_ = newest_;
    taken_ = handed_;
  }
  for (auto& [label, layer] : layers_) {
    layer->meters.set_levels(levels_);
    // Another window's meters at rest start their passes; the stepping one's go on if it moves.
    if (layer.get() != stepping && !layer->meters.empty()) layer->wake();
  }
}

void NativeMeters::timers_changed() {
  bool any = false;
  for (const auto& [label, layer] : layers_) any = any || layer->timer != 0;
  bool missed = false;
  {
    std::lock_guard lock(handover_);
    passing_ = any;
    // Levels handed over while the last passes ran and not taken by them wake the meters now.
    missed = !any && handed_ != taken_;
  }
  if (missed) on_levels();
}

void NativeMeters::watch_passes(PassWatch watch) { watch_ = std::move(watch); }

bool NativeMeters::passing(std::string_view window) const {
  auto it = layers_.find(window);
  return it != layers_.end() && it->second->timer != 0;
}

void NativeMeters::destroyed(std::string_view label) {
  if (auto it = layers_.find(label); it != layers_.end()) {
    layers_.erase(it);
    timers_changed();
  }
}

}  // namespace dovrin::desktop::meters
