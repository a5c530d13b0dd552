#include "desktop/shell/press_tooltip.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace dovrin::desktop::shell {
namespace {

struct Held {
  bool held = false;
  double x = 0;  // where the press was, in root coordinates
  double y = 0;
};

constexpr const char* kHeld = "dovrin-held-tooltip";

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* held = static_cast<Held*>(data);
  *held = {.held = true, .x = event->x_root, .y = event->y_root};
  return FALSE;
}

// A key event has no place: the hold starts where the pointer is.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer view) {
  auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(view), kHeld));
  GdkSeat* seat = gdk_event_get_seat(reinterpret_cast<GdkEvent*>(event));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!held || !pointer) return FALSE;
  *held = {.held = true};
  gdk_device_get_position_double(pointer, nullptr, &held->x, &held->y);
  return FALSE;
}

// Key presses reach the window first (its accelerators take some before any widget sees them): the
// view listens to the window it is in.
void on_hierarchy_changed(GtkWidget* view, GtkWidget* previous, gpointer) {
  if (previous) g_signal_handlers_disconnect_by_func(previous, reinterpret_cast<gpointer>(&on_key_press), view);
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (!gtk_widget_is_toplevel(top)) return;
  g_signal_handlers_disconnect_by_func(top, reinterpret_cast<gpointer>(&on_key_press), view);
  g_signal_connect_object(top, "key-press-event", G_CALLBACK(&on_key_press), view, GConnectFlags{});
}

// A motion event at the press's own place (a window manager or a grab may send one, and the shell sends
// one when the title under the pointer changes, hover_title.h) is no move. (When WebKit hands a text
// over, GTK asks for the tooltip again without any event reaching the view.)
gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* held = static_cast<Held*>(data);
  if (held->held && (event->x_root != held->x || event->y_root != held->y)) held->held = false;
  return FALSE;
}

gboolean on_query(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer data) {
  if (keyboard || !static_cast<Held*>(data)->held) return FALSE;
  // WebKit's own handler would answer with its text: no tooltip while held.
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

}  // namespace

void hold_tooltips_after_press(WebKitWebView* view) {
  auto* held = new Held;
  g_object_set_data_full(
      G_OBJECT(view), kHeld, held, +[](gpointer p) { delete static_cast<Held*>(p); });
  gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_press), held);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_motion), held);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(&on_query), held);
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(&on_hierarchy_changed), nullptr);
}

}  // namespace dovrin::desktop::shell
