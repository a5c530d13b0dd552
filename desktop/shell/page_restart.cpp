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
};

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto* page = static_cast<const Page*>(data);
  log::warn(kTarget, "page ended",
            {{"label", page->label}, {"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit"}});
  webkit_web_view_load_uri(view, page->uri.c_str());
}

}  // namespace

void load_again_after_crash(WebKitWebView* view, std::string label, std::string uri) {
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(&on_terminated), new Page{std::move(label), std::move(uri)},
      +[](gpointer data, GClosure*) { delete static_cast<Page*>(data); }, GConnectFlags{});
}

}  // namespace dovrin::desktop::shell
