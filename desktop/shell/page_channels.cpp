/*
 * Carries queued channel messages to one window's page, either as user messages that pass a
 * buffer's descriptor or as evaluated scripts with Base64 text. A channel's wake posts a flush to
 * the main thread, which takes the pending messages and picks the way for each; on completion the
 * message goes back to its channel through `delivered`. The shared Route records the way in use,
 * and once it has turned to scripts it never turns back. Route has no lock, so flushing and the
 * answers from WebKit must stay on the main thread.
 */
#include "desktop/shell/page_channels.h"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>

#include <deque>

#include "desktop/shell/bridge_script.h"
#include "desktop/shell/page_messages.h"
#include "desktop/shell/page_script.h"
#include "runtime/log.h"

namespace dovrin::desktop::shell {

constexpr std::string_view kTarget = "dovrin_desktop";

// Shared between the PageChannels and each message on its way, so an answer that arrives after the
// owner is gone still finds it.
struct PageChannels::Route {
  struct Held {
    std::shared_ptr<Channel> channel;
    Channel::Pending pending;
  };
  bool scripts = false;
  // Messages sent to the page's process whose answer has not come back; while above zero, scripts
  // must wait or they would overtake them.
  int in_flight = 0;
  // Filled only after `scripts` is set and emptied by the answer that brings `in_flight` to zero.
  std::deque<Held> held;
};

namespace {

using Route = PageChannels::Route;

void send_script(WebKitWebView* view, const std::shared_ptr<Channel>& channel, Channel::Pending pending) {
  // The channel may have closed since the message was taken; it then gets the message back without
  // a script being run.
  if (channel->closed()) return channel->delivered(std::move(pending));
  const auto data = pending.data();
  gchar* text = g_base64_encode(data.data(), data.size());
  const std::string script = message_script(channel->id(), text);
  g_free(text);
  // The callback shares ownership of the message, so its buffer is not handed back to the channel
  // before the callback runs.
  auto held = std::make_shared<Channel::Pending>(std::move(pending));
  evaluate_script(view, script, [channel, held] { channel->delivered(std::move(*held)); });
}

// One message on its way to the page's process; it keeps the view alive until the answer.
struct Sent {
  WebKitWebView* view;
  std::shared_ptr<Channel> channel;
  Channel::Pending pending;
  std::shared_ptr<Route> route;
};

// Settles one message and, if it was the last on its way, releases the held ones. Say 1 and 2 are
// in flight and 1 comes back unanswered: it is resent as a script, message 3 is then held because
// 2 is still out, and the answer to 2 brings the count to zero and sends 3.
void on_sent(GObject* source, GAsyncResult* result, gpointer user) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(user));
  Route& route = *sent->route;
  --route.in_flight;
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (reply) {
    g_object_unref(reply);
    sent->channel->delivered(std::move(sent->pending));
  } else {
    if (error) g_error_free(error);
    route.scripts = true;
    send_script(sent->view, sent->channel, std::move(sent->pending));
  }
  if (route.in_flight == 0) {
    for (auto& held : route.held) send_script(sent->view, held.channel, std::move(held.pending));
    route.held.clear();
  }
  // Released last, since the scripts above still use the view.
  g_object_unref(sent->view);
}

// The page's process gets a duplicate of the buffer's descriptor and the message's size, reads the
// bytes straight into the page's array buffer and answers; only then may the buffer be written again.
void send_message(WebKitWebView* view, const std::shared_ptr<Channel>& channel, Channel::Pending pending,
                  const std::shared_ptr<Route>& route) {
  GUnixFDList* fds = g_unix_fd_list_new();
  GError* error = nullptr;
  // The list duplicates the descriptor, so the buffer keeps its own; `handle` is the index in the
  // list, not a descriptor number.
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
  // Both values are read before `pending` is moved into Sent.
  const std::uint32_t id = channel->id();
  const auto bytes = static_cast<guint64>(pending.bytes);
  auto* sent = new Sent{WEBKIT_WEB_VIEW(g_object_ref(view)), channel, std::move(pending), route};
  ++route->in_flight;
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new_with_fd_list(page_messages::kChannel,
                                           g_variant_new(page_messages::kChannelType, id, handle, bytes), fds),
      nullptr, &on_sent, sent);
  g_object_unref(fds);
}

}  // namespace

std::shared_ptr<PageChannels> PageChannels::create(std::string window, WebKitWebView* view, bool page_extension,
                                                   Post post) {
  return std::shared_ptr<PageChannels>(new PageChannels(std::move(window), view, page_extension, std::move(post)));
}

PageChannels::PageChannels(std::string window, WebKitWebView* view, bool page_extension, Post post)
    : window_(std::move(window)),
      view_(view),
      page_extension_(page_extension),
      post_(std::move(post)),
      route_(std::make_shared<Route>()) {}

std::shared_ptr<Channel> PageChannels::channel(std::uint32_t id) {
  auto& slot = channels_[id];
  if (!slot) {
    // Weak, because the channel is stored in this object's map and a strong reference in its wake
    // would keep both alive forever. `post` is copied so that waking from another thread never
    // touches this object.
    std::weak_ptr<PageChannels> weak = weak_from_this();
    slot = std::make_shared<Channel>(window_, id, [weak, post = post_, id] {
      post([weak, id] {
        if (auto me = weak.lock()) me->flush(id);
      });
    });
  }
  return slot;
}

void PageChannels::close() {
  // Closed channels stay in the map, so a later request for a known id gets the closed one, not a
  // fresh one.
  for (auto& [id, channel] : channels_) channel->close();
}

void PageChannels::flush(std::uint32_t id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  std::shared_ptr<Channel> channel = it->second;
  for (auto& pending : channel->take()) {
    // Checked anew for each message, because `send_message` can switch the window to scripts in
    // the middle of this loop.
    if (page_extension_ && !route_->scripts) {
      send_message(view_, channel, std::move(pending), route_);
    } else if (route_->in_flight > 0) {
      route_->held.push_back({channel, std::move(pending)});
    } else {
      send_script(view_, channel, std::move(pending));
    }
  }
}

}  // namespace dovrin::desktop::shell
