// Runs in each web process of the shell's web context and carries the page's traffic with the shell
// as user messages (desktop/shell/page_messages.h), which cost far less than a script evaluated per
// event or a request on the `ipc` scheme per command:
// - channel messages: a message names a shared-memory descriptor and a size; the bytes are read from
//   it straight into an array buffer for the page's bridge, with no text encoding on the way. It is
//   answered once the page's listener has returned, so the shell counts the message against its
//   channel's bound (and keeps its buffer) until then;
// - events: the payload is parsed here and handed to the bridge's listeners;
// - commands with JSON arguments: a function the bridge takes at document start sends them to the
//   shell and hands the answer back.
// It also gives the process's freed heap memory back to the system now and then, and soon after the
// page has loaded or its video stops coming (desktop/heap_trim).

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>

#include "desktop/heap_trim/heap_trim.h"
#include "desktop/shell/page_messages.h"

namespace {

namespace messages = dovrin::desktop::shell::page_messages;
// How often the process looks whether it holds much freed memory; a look costs microseconds.
constexpr guint kTrimSeconds = 10;

// Lives as long as the process; only the main loop's thread uses it. Channel messages are the page's
// video frames: a burst whose freed pictures and decoder buffers go back once it is over.
dovrin::desktop::HeapTrim& heap_trim() {
  static dovrin::desktop::HeapTrim trim;
  return trim;
}

// Reads `size` bytes from the start of `fd` into `into`; false (errno set) when it cannot.
bool read_all(int fd, guint8* into, gsize size) {
  gsize done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, into + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<gsize>(got);
  }
  return true;
}

// Reports and clears what the last call into the page threw.
void report_exception(JSCContext* js, const char* what) {
  if (JSCException* thrown = jsc_context_get_exception(js)) {
    g_printerr("%s: %s\n", what, jsc_exception_get_message(thrown));
    jsc_context_clear_exception(js);
  }
}

// Calls window.__DOVRIN_SHELL__[method] when the bridge is there (a page still loading may lack it).
// Arguments as jsc_value_object_invoke_method takes them, ending with G_TYPE_NONE.
template <typename... Args>
void call_bridge(JSCContext* js, const char* method, const char* what, Args... args) {
  JSCValue* bridge = jsc_context_get_value(js, "__DOVRIN_SHELL__");
  if (jsc_value_is_object(bridge) && jsc_value_object_has_property(bridge, method)) {
    if (JSCValue* result = jsc_value_object_invoke_method(bridge, method, args..., G_TYPE_NONE)) g_object_unref(result);
  }
  report_exception(js, what);
  g_object_unref(bridge);
}

JSCContext* page_context(WebKitWebPage* page) {
  return webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
}

void deliver_bytes(WebKitWebPage* page, guint32 id, int fd, gsize size) {
  JSCContext* js = page_context(page);
  // JavaScriptCore refuses array buffers over foreign memory, so the bytes are copied once, from the
  // shared memory into the page's own.
  JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* into = static_cast<guint8*>(jsc_value_typed_array_get_data(array, &length));
  if (size > 0 && !read_all(fd, into, size)) {
    g_printerr("page channel: a message could not be read: %s\n", std::strerror(errno));
  } else {
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    call_bridge(js, "__bytes", "page channel", G_TYPE_UINT, id, JSC_TYPE_VALUE, buffer);
    g_object_unref(buffer);
  }
  g_object_unref(array);
  g_object_unref(js);
}

void on_channel(WebKitWebPage* page, WebKitUserMessage* message) {
  heap_trim().note_busy();
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters && fds && g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kChannelType))) {
    guint32 id = 0;
    gint32 handle = -1;
    guint64 size = 0;
    g_variant_get(parameters, messages::kChannelType, &id, &handle, &size);
    GError* error = nullptr;
    const int fd = g_unix_fd_list_get(fds, handle, &error);
    if (fd < 0) {
      g_printerr("page channel: %s\n", error ? error->message : "no descriptor");
      if (error) g_error_free(error);
    } else {
      deliver_bytes(page, id, fd, static_cast<gsize>(size));
      ::close(fd);
    }
  }
}

void on_event(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kEventType))) return;
  const char* event = nullptr;
  GVariant* payload_bytes = nullptr;
  gboolean only = FALSE;
  g_variant_get(parameters, "(&s@ayb)", &event, &payload_bytes, &only);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(payload_bytes, &size, 1));
  gchar* text = g_strndup(data, size);
  JSCContext* js = page_context(page);
  JSCValue* payload = jsc_value_new_from_json(js, text);
  report_exception(js, "page event");
  if (payload) {
    call_bridge(js, "__emit", "page event", G_TYPE_STRING, event, JSC_TYPE_VALUE, payload, G_TYPE_BOOLEAN, only);
    g_object_unref(payload);
  }
  g_object_unref(js);
  g_free(text);
  g_variant_unref(payload_bytes);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, messages::kChannel) == 0) {
    on_channel(page, message);
  } else if (std::strcmp(name, messages::kEvent) == 0) {
    on_event(page, message);
  } else {
    return FALSE;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
  return TRUE;
}

// The answer to one command: done(ok, text) in the page, with the text as the shell sent its bytes.
void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  JSCContext* js = jsc_value_get_context(done);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  gboolean ok = FALSE;
  JSCValue* text = nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kInvokeReplyType))) {
    GVariant* body = nullptr;
    g_variant_get(parameters, "(b@ay)", &ok, &body);
    GBytes* bytes = g_variant_get_data_as_bytes(body);
    text = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    g_variant_unref(body);
  } else {
    gchar* failure = g_strdup_printf("the shell did not answer: %s", error ? error->message : "no reply");
    text = jsc_value_new_string(js, failure);
    g_free(failure);
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  if (JSCValue* returned = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, text, G_TYPE_NONE))
    g_object_unref(returned);
  report_exception(js, "page command");
  g_object_unref(text);
  g_object_unref(done);
}

// __dovrinPost(command, arguments JSON, done): one command to the shell; `done` is called once.
void post(const char* command, const char* arguments, JSCValue* done, gpointer page) {
  if (!jsc_value_is_function(done)) return;
  WebKitUserMessage* message = webkit_user_message_new(
      messages::kInvoke, g_variant_new(messages::kInvokeType, command ? command : "", arguments ? arguments : "{}"));
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, &on_answer, g_object_ref(done));
}

// Defines __dovrinPost in each new main-frame document before its first script. The page outlives the
// documents of its frames, so the function may point at it unowned.
void on_window_object(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(js, messages::kPostFunction, G_CALLBACK(&post), page, nullptr,
                                              G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(js, messages::kPostFunction, function);
  g_object_unref(function);
  g_object_unref(js);
}

// Loading a page is a burst as well: what parsing, the first layouts and the first views allocated and
// freed again goes back once the page stands (about 3 MB of the process's 47 MB anonymous in a call).
void on_document_loaded(WebKitWebPage*, gpointer) { heap_trim().note_busy(); }

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&on_message), nullptr);
  g_signal_connect(page, "document-loaded", G_CALLBACK(&on_document_loaded), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&on_window_object), nullptr);
  g_timeout_add_seconds(
      kTrimSeconds,
      [](gpointer) -> gboolean {
        heap_trim().run();
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}
