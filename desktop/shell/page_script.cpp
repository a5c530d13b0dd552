/*
 * Hands a script to WebKit and returns at once; when the evaluation ends, the callback drops its
 * result or error and runs the caller's function.
 */
#include "desktop/shell/page_script.h"

#include <webkit2/webkit2.h>

namespace dovrin::desktop::shell {

void evaluate_script(WebKitWebView* view, const std::string& script, std::move_only_function<void()> done) {
  using Done = std::move_only_function<void()>;
  // The C callback can carry only a pointer, so the function moves to the heap; null means there
  // is none to run.
  auto* boxed = done ? new Done(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(
      view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        if (error) g_error_free(error);
        // Reached after success and failure alike; the box is freed here, after its one call.
        if (auto* finished = static_cast<Done*>(data)) {
          (*finished)();
          delete finished;
        }
      },
      boxed);
}

}  // namespace dovrin::desktop::shell
