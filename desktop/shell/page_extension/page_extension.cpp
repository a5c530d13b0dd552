// Runs in each web process of the shell's web context: takes the channel messages the shell sends to
// a page as user messages and hands their bytes to the page's bridge as array buffers, with no text
// encoding on the way. It answers every message once the page's listener has returned, so the shell
// counts the message against its channel's bound until then.

#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kMessage = "dovrin-channel";

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uay)"))) {
    guint32 id = 0;
    GVariant* body = nullptr;
    g_variant_get(parameters, "(u@ay)", &id, &body);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(body, &size, 1);
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSCContext* js = webkit_frame_get_js_context(frame);
    // JavaScriptCore refuses array buffers over foreign memory, so the bytes are copied once.
    JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array, &length), data, size);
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
    g_object_unref(array);
    g_object_unref(js);
    g_variant_unref(body);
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
}
