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

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* held = static_cast<Held*>(data);
  *held = {.held = true, .x = event->x_root, .y = event->y_root};
  return FALSE;
}

// A motion event at the press's own place (a window manager or a grab may send one) is no move. (When
// WebKit hands a text over, GTK asks for the tooltip again without any event reaching the view.)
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
      G_OBJECT(view), "dovrin-held-tooltip", held, +[](gpointer p) { delete static_cast<Held*>(p); });
  gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_press), held);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_motion), held);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(&on_query), held);
}

}  // namespace dovrin::desktop::shell
