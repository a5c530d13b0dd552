#pragma once
// The way one window's events reach its page: as user messages to the page's process, which its module
// answers once the page's listeners have run; when the first one comes back unanswered (the module did
// not load), as scripts from then on. Until that first answer tells which, later events wait, so the
// page sees every event in the order emitted either way.
//
//   auto events = PageEvents::create(view, /*page_extension=*/true);
//   events->emit({.event = "levels", .payload = "null", .this_window_only = false});
//
// Main thread only. The window owns it; a message on its way keeps what it needs alive by itself.

#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

struct PageEvent {
  std::string event;
  std::string payload;  // JSON text; "null" for none
  bool this_window_only = false;
};

class PageEvents {
 public:
  // The events of the page shown in `view` (borrowed: the window outlives its events' owner).
  // `page_extension`: the shell loads its module into the page's process, so events may go as messages.
  static std::shared_ptr<PageEvents> create(WebKitWebView* view, bool page_extension);

  // Hands `event` to the page's listeners, after every event emitted before it.
  void emit(PageEvent event);

  struct Route;  // how this window's events travel now (shared with the messages on their way)

 private:
  PageEvents(WebKitWebView* view, bool page_extension);

  WebKitWebView* const view_;
  const bool page_extension_;
  std::shared_ptr<Route> route_;
};

}  // namespace dovrin::desktop::shell
