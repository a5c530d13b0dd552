// Runs in each web process of the shell's web context: takes the channel messages the shell sends to
// a page as user messages and hands their bytes to the page's bridge as array buffers, with no text
// encoding on the way. A message names a shared-memory descriptor and a size; the bytes are read from
// it straight into the array buffer. It answers every message once the page's listener has returned,
// so the shell counts the message against its channel's bound (and keeps its buffer) until then.
// It also gives the process's freed heap memory back to the system now and then (desktop/heap_trim).

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>

#include "desktop/heap_trim/heap_trim.h"

namespace {

constexpr const char* kMessage = "dovrin-channel";
// How often the process looks whether it holds much freed memory; a look costs microseconds.
constexpr guint kTrimSeconds = 10;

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

void deliver(WebKitWebPage* page, guint32 id, int fd, gsize size) {
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSCContext* js = webkit_frame_get_js_context(frame);
  // JavaScriptCore refuses array buffers over foreign memory, so the bytes are copied once, from the
  // shared memory into the page's own.
  JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* into = static_cast<guint8*>(jsc_value_typed_array_get_data(array, &length));
  if (size > 0 && !read_all(fd, into, size)) {
    g_printerr("page channel: a message could not be read: %s\n", std::strerror(errno));
  } else {
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    JSCValue* bridge = jsc_context_get_value(js, "__DOVRIN_SHELL__");
    if (jsc_value_is_object(bridge) && jsc_value_object_has_property(bridge, "__bytes")) {
      JSCValue* result =
          jsc_value_object_invoke_method(bridge, "__bytes", G_TYPE_UINT, id, JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
      if (result) g_object_unref(result);
    }
    if (JSCException* thrown = jsc_context_get_exception(js)) {
      g_printerr("page channel: %s\n", jsc_exception_get_message(thrown));
      jsc_context_clear_exception(js);
    }
    g_object_unref(bridge);
    g_object_unref(buffer);
  }
  g_object_unref(array);
  g_object_unref(js);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters && fds && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uht)"))) {
    guint32 id = 0;
    gint32 handle = -1;
    guint64 size = 0;
    g_variant_get(parameters, "(uht)", &id, &handle, &size);
    GError* error = nullptr;
    const int fd = g_unix_fd_list_get(fds, handle, &error);
    if (fd < 0) {
      g_printerr("page channel: %s\n", error ? error->message : "no descriptor");
      if (error) g_error_free(error);
    } else {
      deliver(page, id, fd, static_cast<gsize>(size));
      ::close(fd);
    }
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kMessage, nullptr));
  return TRUE;
}

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page), nullptr);
  // Lives as long as the process; only the main loop's thread runs it.
  static dovrin::desktop::HeapTrim trim;
  g_timeout_add_seconds(
      kTrimSeconds,
      [](gpointer) -> gboolean {
        trim.run();
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}
