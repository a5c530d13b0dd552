#pragma once
// A page whose web process ended without being asked to (it crashed, or went over its memory limit)
// loads again in a new one. WebKit starts a new process for the view only when the view loads
// something, so without this the window would stay as the ended process left it (an empty, black
// window under a window manager that keeps it on screen) until the program is restarted. The page,
// loaded again, attaches as at start (it pulls the view and says hello).
//
//   load_again_after_crash(view, "main", "app://localhost/index.html");  // once, when the view is made

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

// How many times in a row a page is loaded again when each of those loads ends before it finished: a
// page that cannot load (its process dies at every start) is then left empty rather than started over
// and over.
inline constexpr int kPageLoadsAgain = 3;

// From now on, each time `view`'s web process ends other than by the program's own request, logs WARN
// "page ended" with the window's `label` and the reason, and loads `uri` (the window's page) in the
// view again: a reload would do nothing for a page whose process ended before its first load had
// begun to show. Every view of a shared process hears the end and loads again. When the last
// kPageLoadsAgain loads begun so all ended before they finished, logs ERROR "page ended again before it
// loaded: not loading it any more" instead and leaves the view as it is. Main thread only.
void load_again_after_crash(WebKitWebView* view, std::string label, std::string uri);

}  // namespace dovrin::desktop::shell
