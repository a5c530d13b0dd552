/*
 * Loads a view's page again when its web process ends unasked, and gives up after too many loads
 * in a row that did not finish. Three signal handlers share one Page per view: the two load
 * handlers decide whether a load really finished, which clears the count, and on_terminated checks
 * and raises that count before it starts the next load.
 */
#include "desktop/shell/page_restart.h"

#include <webkit2/webkit2.h>

#include <string_view>

#include "runtime/log.h"

namespace dovrin::desktop::shell {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop";

struct Page {
  std::string label;
  std::string uri;
  // Loads begun after an end that ended again before they finished; a finished load sets it to 0.
  int loads_in_vain = 0;
  // Whether the load under way failed (WebKit then still tells of its end as of a finished one).
  bool failed = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* page = static_cast<Page*>(data);
  if (event == WEBKIT_LOAD_STARTED) page->failed = false;
  if (event == WEBKIT_LOAD_FINISHED && !page->failed) page->loads_in_vain = 0;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<Page*>(data)->failed = true;
  // FALSE lets WebKit's own handling of the failed load go on.
  return FALSE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* page = static_cast<Page*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit";
  // With kPageLoadsAgain at 3, ends that find the count at 0, 1 and 2 each load again; a fourth
  // end without a finished load between them finds 3 and stops here.
  if (page->loads_in_vain >= kPageLoadsAgain) {
    log::error(kTarget, "page ended again before it loaded: not loading it any more",
               {{"label", page->label}, {"reason", why}});
    return;
  }
  log::warn(kTarget, "page ended", {{"label", page->label}, {"reason", why}});
  ++page->loads_in_vain;
  webkit_web_view_load_uri(view, page->uri.c_str());
}

}  // namespace

void load_again_after_crash(WebKitWebView* view, std::string label, std::string uri) {
  auto* page = new Page{std::move(label), std::move(uri)};
  // The view owns the Page, so the handlers' pointer holds as long as the view does. Call this
  // once per view: setting the key again deletes the Page that the first handlers still use.
  g_object_set_data_full(
      G_OBJECT(view), "dovrin-page-restart", page, +[](gpointer data) { delete static_cast<Page*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), page);
  g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), page);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_terminated), page);
}

}  // namespace dovrin::desktop::shell
