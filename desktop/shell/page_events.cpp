/*
 * Delivers events to one page, as user messages if the page's process answers them and otherwise
 * as evaluated scripts. The first event serves as a probe: events emitted before its outcome are
 * held, then sent in order by whichever way the outcome chose. `emit` reads that choice from the
 * shared Route, and `on_sent` makes it once. Nothing here locks, so `emit` has to be called on the
 * thread that receives WebKit's answers.
 */
#include "desktop/shell/page_events.h"

#include <webkit2/webkit2.h>

#include <deque>

#include "desktop/shell/bridge_script.h"
#include "desktop/shell/page_messages.h"
#include "desktop/shell/page_script.h"

namespace dovrin::desktop::shell {

// Shared with the messages on their way, so an answer can still update it after the PageEvents is
// gone. `way` leaves Unknown once and does not change again; `held` fills only while the probe is
// out.
struct PageEvents::Route {
  enum class Way : std::uint8_t { Unknown, Messages, Scripts };
  Way way = Way::Unknown;
  bool probing = false;  // the first message is on its way
  std::deque<PageEvent> held;
};

namespace {

using Route = PageEvents::Route;

void send_script(WebKitWebView* view, const PageEvent& event) {
  evaluate_script(view, emit_script(event.event, event.payload, event.this_window_only));
}

void send_message(WebKitWebView* view, PageEvent event, const std::shared_ptr<Route>& route);

// One message on its way to the page's process; it keeps the view alive until the answer.
struct Sent {
  WebKitWebView* view;
  PageEvent event;
  std::shared_ptr<Route> route;
};

// The first answer (or its absence) decides the way of the held events and of all later ones.
void on_sent(GObject* source, GAsyncResult* result, gpointer user) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(user));
  Route& route = *sent->route;
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool answered = reply != nullptr;
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
  // Comes before the held events are released, so the probe's own event reaches the page first. It
  // also applies once Messages is chosen: an unanswered event is repeated as a script and `way`
  // stays as it is.
  if (!answered) send_script(sent->view, sent->event);
  if (route.way == Route::Way::Unknown) {
    route.way = answered ? Route::Way::Messages : Route::Way::Scripts;
    route.probing = false;
    // With A, B and C emitted at once, A is the probe and B and C wait here. An answer sends B and
    // C as messages; none sends all three as scripts, A first.
    std::deque<PageEvent> held = std::move(route.held);
    route.held.clear();
    for (auto& next : held) {
      if (answered) {
        send_message(sent->view, std::move(next), sent->route);
      } else {
        send_script(sent->view, next);
      }
    }
  }
  g_object_unref(sent->view);
}

void send_message(WebKitWebView* view, PageEvent event, const std::shared_ptr<Route>& route) {
  // Copies the payload as bytes, so the event itself can move into Sent below, where it is kept
  // for the script fallback.
  GVariant* payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, event.payload.data(), event.payload.size(), 1);
  WebKitUserMessage* message = webkit_user_message_new(
      page_messages::kEvent,
      g_variant_new("(s@ayb)", event.event.c_str(), payload, event.this_window_only ? TRUE : FALSE));
  auto* sent = new Sent{WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(event), route};
  webkit_web_view_send_message_to_page(view, message, nullptr, &on_sent, sent);
}

}  // namespace

std::shared_ptr<PageEvents> PageEvents::create(WebKitWebView* view, bool page_extension) {
  return std::shared_ptr<PageEvents>(new PageEvents(view, page_extension));
}

PageEvents::PageEvents(WebKitWebView* view, bool page_extension)
    : view_(view), page_extension_(page_extension), route_(std::make_shared<Route>()) {}

void PageEvents::emit(PageEvent event) {
  Route& route = *route_;
  // Without the module no probe is made, and `way` stays Unknown for good.
  if (!page_extension_ || route.way == Route::Way::Scripts) return send_script(view_, event);
  if (route.way == Route::Way::Unknown) {
    // Only one probe runs at a time; sending this event now could put it ahead of the probe's
    // script fallback.
    if (route.probing) return route.held.push_back(std::move(event));
    route.probing = true;
  }
  send_message(view_, std::move(event), route_);
}

}  // namespace dovrin::desktop::shell
