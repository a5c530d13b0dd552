#include "desktop/native_video/gtk_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "desktop/native_video/widget_box.h"
#include "desktop/shell/drawing_mode.h"

namespace dovrin::desktop::native_video {
namespace {

class GtkHostArea final : public HostArea {
 public:
  GtkHostArea(GtkWidget* host, WebKitWebView* view)
      : host_(GTK_WIDGET(g_object_ref(host))), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
    // After the shell's own handler, which paints the area black.
    handler_ = g_signal_connect(host_, "draw", G_CALLBACK(&GtkHostArea::on_draw), this);
  }
  ~GtkHostArea() override {
    // A destroyed window's widgets have dropped their handlers already.
    if (g_signal_handler_is_connected(host_, handler_)) g_signal_handler_disconnect(host_, handler_);
    g_object_unref(view_);
    g_object_unref(host_);
  }

  double scale() const override { return webkit_web_view_get_zoom_level(view_) * scale_factor(); }
  int scale_factor() const override { return std::max(gtk_widget_get_scale_factor(host_), 1); }

  // Asks for the area's whole column from the top to the bottom. When the window is drawn with GL
  // (WebKitGTK 2.50 on GTK 3), the transparent web view paints its page only where the redrawn area and
  // that area turned upside down within the view overlap; elsewhere the pictures below stay in front of
  // the page (its dialogs, a tile's name tag). A column the view's full height is its own mirror, so
  // the page is drawn over all of it. The view covers the host area exactly.
  void redraw(double x, double y, double w, double h) override {
    const WidgetBox box = widget_box(x, y, w, h, webkit_web_view_get_zoom_level(view_));
    const int full = gtk_widget_get_allocated_height(host_);
    if (box.w > 0 && box.h > 0 && full > 0) gtk_widget_queue_draw_area(host_, box.x, 0, box.w, full);
  }

  void set_painter(std::function<void(cairo_t*)> painter) override { painter_ = std::move(painter); }

  Surface make_picture(int width, int height) override {
    GdkWindow* window = gtk_widget_get_window(host_);
    if (!window) return Surface::adopt_main(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    return Surface::adopt_main(gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_RGB24, width, height, 1));
  }

  // Without a GPU the web view paints instead of compositing (drawing_mode.h), which leaves no page
  // region see-through: it composites again while tiles lie under it.
  void set_tiles_shown(bool shown) override {
    if (shell::machine_drawing_mode() != shell::DrawingMode::Painted) return;
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(view_),
        shown ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

 private:
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkHostArea*>(data);
    if (!self->painter_) return FALSE;
    cairo_save(cr);
    const double device = 1.0 / self->scale_factor();
    cairo_scale(cr, device, device);
    self->painter_(cr);
    cairo_restore(cr);
    return FALSE;
  }

  GtkWidget* host_;
  WebKitWebView* view_;
  gulong handler_ = 0;
  std::function<void(cairo_t*)> painter_;
};

}  // namespace

HostFinder gtk_host_finder(shell::Shell& shell) {
  return [&shell](std::string_view label, NoHost& why) -> std::unique_ptr<HostArea> {
    auto widgets = shell.native_widgets(label);
    if (!widgets || !widgets->view) {
      why = NoHost::NoWindow;
      return nullptr;
    }
    if (!widgets->host) {
      why = NoHost::NoOverlay;
      return nullptr;
    }
    return std::make_unique<GtkHostArea>(widgets->host, widgets->view);
  };
}

}  // namespace dovrin::desktop::native_video
