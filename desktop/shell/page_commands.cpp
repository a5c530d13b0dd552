/*
 * Turns a view's user messages into command calls and sends each result back as the reply to its
 * message. The signal handler checks the name, type and command, copies the strings into a Call
 * and passes it to `dispatch` with a Responder. That Responder owns a reference to the message, so
 * the answer can come long after the handler returned; off the main thread it is posted there
 * first.
 */
#include "desktop/shell/page_commands.h"

#include <webkit2/webkit2.h>

#include <cstring>

#include "desktop/shell/glib_ref.h"
#include "desktop/shell/page_messages.h"

namespace dovrin::desktop::shell {
namespace {

// Owned by the signal connection and freed by its destroy notify.
struct Listener {
  std::string window;
  PostToMain post;
  std::function<void(Call call, Responder reply)> dispatch;
};

// The reply holds the message until it is sent; destroyed unrun (the loop has ended), it releases it.
Responder reply_to(WebKitUserMessage* message, PostToMain post) {
  return Responder([held = GlibRef<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message))),
                    post = std::move(post)](bool ok, std::string text) mutable {
    auto respond = [held = std::move(held), ok, text = std::move(text)]() mutable {
      // Sent as a byte array with its length, so the text may hold zero bytes or invalid UTF-8,
      // which a GVariant string may not. The floating `body` is taken over by the tuple around it.
      GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
      webkit_user_message_send_reply(
          held.ptr, webkit_user_message_new(page_messages::kInvoke, g_variant_new("(b@ay)", ok ? TRUE : FALSE, body)));
    };
    // Ownership of the context, not a thread id, decides: before the loop runs, no thread may own
    // it and the reply is posted.
    if (g_main_context_is_owner(g_main_context_default())) return respond();
    post(std::move(respond));
  });
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  // FALSE leaves messages of other names to other handlers; TRUE below claims the message, which
  // allows a later reply.
  if (std::strcmp(webkit_user_message_get_name(message), page_messages::kInvoke) != 0) return FALSE;
  const auto& listener = *static_cast<Listener*>(data);
  Responder reply = reply_to(message, listener.post);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Must precede `g_variant_get`, which requires the value to match its format.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_messages::kInvokeType))) {
    reply.fail("not a command");
    return TRUE;
  }
  const char* command = nullptr;
  const char* arguments = nullptr;
  // "&s" borrows: both strings belong to the message's parameters, so they are copied into the
  // Call before dispatch.
  g_variant_get(parameters, "(&s&s)", &command, &arguments);
  if (!*command) {
    reply.fail("no command name");
    return TRUE;
  }
  Call call;
  call.command = command;
  call.window = listener.window;
  call.kind = BodyKind::Json;
  const std::string_view text(arguments);
  call.body.assign(text.begin(), text.end());
  listener.dispatch(std::move(call), std::move(reply));
  return TRUE;
}

}  // namespace

void listen_for_page_commands(WebKitWebView* view, std::string window, PostToMain post,
                              std::function<void(Call call, Responder reply)> dispatch) {
  auto* listener = new Listener{std::move(window), std::move(post), std::move(dispatch)};
  g_signal_connect_data(
      view, "user-message-received", G_CALLBACK(&on_message), listener,
      [](gpointer data, GClosure*) { delete static_cast<Listener*>(data); }, GConnectFlags{});
}

}  // namespace dovrin::desktop::shell
