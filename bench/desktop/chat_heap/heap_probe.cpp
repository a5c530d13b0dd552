// A web-process module for the chat-heap benchmark only (chat_heap.sh lays it out beside the shell's
// own). On SIGUSR1 it collects the main page's JavaScript heap in full and prints one line to standard
// error, "js heap: BYTES bytes, N objects, EXTRA extra, CAPACITY capacity", the live heap that the
// collection left and the heap's blocks, then "malloc: IN_USE in use, FREE free, MAPPED mapped", what
// the C library's allocator holds, and "dom: N elements", the document's. On SIGUSR2 it has WebKit's own allocator give its free pages back
// to the system (and the C library's allocator trim) and prints "released: scavenged"; on SIGWINCH it
// runs WebKit's whole low-memory release (caches purged, a collection, the allocators scavenged) and
// prints "released: pressure"; on SIGHUP it runs the script in the file DOVRIN_PROBE_SCRIPT names in the
// page and prints "evaluated: RESULT". The web process itself offers none of these from outside.
// JavaScriptCore's own thread suspension uses SIGUSR1 too unless JSC_SIGNAL_FOR_GC names another
// signal in the web process's environment: set it (chat_heap.sh does), or the first collection that
// must stop another thread waits for ever.

#include <JavaScriptCore/JavaScript.h>
#include <glib-unix.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <csignal>

// JavaScriptCore's debugging entry points: exported, but declared in no installed header.
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

// WebKit's allocator and low-memory handler, exported by libjavascriptcoregtk but declared in no
// installed header; only the members called here.
namespace WTF {
enum class Critical : bool { No, Yes };
enum class Synchronous : bool { No, Yes };
void releaseFastMallocFreeMemory();
class MemoryPressureHandler {
 public:
  static MemoryPressureHandler& singleton();
  void releaseMemory(Critical, Synchronous);
};
}  // namespace WTF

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
  g_printerr("js heap: %.0f bytes, %.0f objects, %.0f extra, %.0f capacity\n",
             number_member(context, stats, "heapSize"), number_member(context, stats, "objectCount"),
             number_member(context, stats, "extraMemorySize"), number_member(context, stats, "heapCapacity"));
  JSStringRef count = JSStringCreateWithUTF8CString("document.getElementsByTagName('*').length");
  const JSValueRef elements = JSEvaluateScript(context, count, nullptr, nullptr, 0, nullptr);
  JSStringRelease(count);
  g_printerr("dom: %.0f elements\n", elements ? JSValueToNumber(context, elements, nullptr) : -1.0);
  const struct mallinfo2 held = mallinfo2();
  g_printerr("malloc: %zu in use, %zu free, %zu mapped\n", held.uordblks + held.hblkhd, held.fordblks, held.hblkhd);
  return G_SOURCE_CONTINUE;
}

gboolean scavenge(gpointer) {
  WTF::releaseFastMallocFreeMemory();
  malloc_trim(0);
  g_printerr("released: scavenged\n");
  return G_SOURCE_CONTINUE;
}

gboolean pressure(gpointer) {
  WTF::MemoryPressureHandler::singleton().releaseMemory(WTF::Critical::Yes, WTF::Synchronous::Yes);
  malloc_trim(0);
  g_printerr("released: pressure\n");
  return G_SOURCE_CONTINUE;
}

// Runs the script in the file DOVRIN_PROBE_SCRIPT names in the page's main world.
gboolean evaluate(gpointer) {
  const char* path = g_getenv("DOVRIN_PROBE_SCRIPT");
  gchar* text = nullptr;
  if (!first_page || !path || !g_file_get_contents(path, &text, nullptr, nullptr)) return G_SOURCE_CONTINUE;
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(first_page));
  JSStringRef script = JSStringCreateWithUTF8CString(text);
  g_free(text);
  JSValueRef thrown = nullptr;
  const JSValueRef value = JSEvaluateScript(context, script, nullptr, nullptr, 0, &thrown);
  JSStringRelease(script);
  JSStringRef shown = JSValueToStringCopy(context, value ? value : thrown, nullptr);
  char buffer[2048] = "";  // a report of several lines' worth
  if (shown) {
    JSStringGetUTF8CString(shown, buffer, sizeof buffer);
    JSStringRelease(shown);
  }
  g_printerr("evaluated: %s\n", buffer);
  return G_SOURCE_CONTINUE;
}

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (!first_page) first_page = page;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page), nullptr);
  g_unix_signal_add(SIGUSR1, &report, nullptr);
  g_unix_signal_add(SIGUSR2, &scavenge, nullptr);
  g_unix_signal_add(SIGWINCH, &pressure, nullptr);
  g_unix_signal_add(SIGHUP, &evaluate, nullptr);
}
