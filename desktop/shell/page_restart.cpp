#include "desktop/shell/page_restart.h"

#include <webkit2/webkit2.h>

#include <string_view>

#include "runtime/log.h"

namespace dovrin::desktop::shell {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop";

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto* label = static_cast<const std::string*>(data);
  log::warn(kTarget, "page ended",
            {{"label", *label}, {"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit"}});
  webkit_web_view_reload(view);
}

}  // namespace

void load_again_after_crash(WebKitWebView* view, std::string label) {
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(&on_terminated), new std::string(std::move(label)),
      +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
}

}  // namespace dovrin::desktop::shell
