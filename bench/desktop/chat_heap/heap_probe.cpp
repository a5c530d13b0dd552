// A web-process module for the chat-heap benchmark only (chat_heap.sh lays it out beside the shell's
// own): on SIGUSR1 it collects the main page's JavaScript heap in full and prints one line to standard
// error, "js heap: BYTES bytes, N objects, EXTRA extra", the live heap that the collection left. The
// web process itself offers no way to read its heap from outside.

#include <JavaScriptCore/JavaScript.h>
#include <glib-unix.h>
#include <webkit2/webkit-web-extension.h>

#include <csignal>

// JavaScriptCore's debugging entry points: exported, but declared in no installed header.
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

WebKitWebPage* first_page = nullptr;  // the window's page: the first one the process makes

double number_member(JSContextRef context, JSObjectRef object, const char* name) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  const double value = JSValueToNumber(context, JSObjectGetProperty(context, object, key, nullptr), nullptr);
  JSStringRelease(key);
  return value;
}

gboolean report(gpointer) {
  if (!first_page) return G_SOURCE_CONTINUE;
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(first_page));
  JSSynchronousGarbageCollectForDebugging(context);
  JSObjectRef stats = JSGetMemoryUsageStatistics(context);
  g_printerr("js heap: %.0f bytes, %.0f objects, %.0f extra\n", number_member(context, stats, "heapSize"),
             number_member(context, stats, "objectCount"), number_member(context, stats, "extraMemorySize"));
  return G_SOURCE_CONTINUE;
}

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (!first_page) first_page = page;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page), nullptr);
  g_unix_signal_add(SIGUSR1, &report, nullptr);
}
