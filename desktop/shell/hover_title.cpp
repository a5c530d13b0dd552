#include "desktop/shell/hover_title.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace dovrin::desktop::shell {
namespace {

// `__COMMAND__` is replaced by the command's name. WebKit shows the nearest non-empty title from the
// element under the pointer up (an <svg> element's title is its <title> child's text); the script
// follows that much, and WebKit finds the exact text itself when it looks again.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const shell = window.__DOVRIN_SHELL__;
  if (!shell) return;
  let x = 0, y = 0, inside = false, shown = "", queued = false;

  function ownTitle(element) {
    if (element instanceof HTMLElement) return element.title;
    if (element instanceof SVGElement) {
      for (const child of element.children) if (child.localName === "title") return child.textContent || "";
    }
    return "";
  }
  function titleOf(element) {
    for (let e = element; e; e = e.parentElement) {
      const title = ownTitle(e);
      if (title) return title;
    }
    return "";
  }
  function look() {
    queued = false;
    if (!inside) return;
    const now = titleOf(document.elementFromPoint(x, y));
    if (now === shown) return;
    shown = now;
    shell.invoke("__COMMAND__").catch(() => {});
  }
  // The check waits for the frame the change brings to be drawn, whose layout it then finds done.
  const observer = new MutationObserver(() => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => setTimeout(look, 0));
  });

  addEventListener("mousemove", (event) => {
    x = event.clientX;
    y = event.clientY;
    shown = titleOf(event.target instanceof Element ? event.target : null);
    if (inside) return;
    inside = true;
    observer.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });
  }, { capture: true, passive: true });
  addEventListener("mouseout", (event) => {
    if (event.relatedTarget || !inside) return;
    inside = false;
    observer.disconnect();
  }, { capture: true, passive: true });
})();
)JS";

}  // namespace

std::string hover_title_script() {
  std::string script(kScript);
  const std::string_view marker = "__COMMAND__";
  script.replace(script.find(marker), marker.size(), kHoverTitleCommand);
  return script;
}

void look_again_under_pointer(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_get_mapped(widget)) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  if (!pointer) return;
  // The pointer must be over this view's window, not over another window in front of it.
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (!under || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(window)) return;
  // The view has a window of its own (WebKit makes one), so (x, y) is a place in the view.
  double x = 0, y = 0, root_x = 0, root_y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
  gdk_device_get_position_double(pointer, nullptr, &root_x, &root_y);
  if (x < 0 || y < 0 || x >= gdk_window_get_width(window) || y >= gdk_window_get_height(window)) return;

  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  motion->motion.window = GDK_WINDOW(g_object_ref(window));
  motion->motion.send_event = TRUE;
  motion->motion.time = gtk_get_current_event_time();
  motion->motion.x = x;
  motion->motion.y = y;
  motion->motion.x_root = root_x;
  motion->motion.y_root = root_y;
  motion->motion.state = state;
  gdk_event_set_device(motion, pointer);
  gtk_widget_event(widget, motion);
  gdk_event_free(motion);
}

}  // namespace dovrin::desktop::shell
