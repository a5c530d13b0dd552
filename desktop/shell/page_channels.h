#pragma once
// The channels one window's page made, and the way their messages reach that page: as user messages to
// the page's process, whose module answers each once the page has the bytes. Once one comes back
// unanswered (the module did not load) or no descriptor can be passed, every later message of the window
// goes as a script with Base64 text; messages sent meanwhile wait until those still on their way have
// come back, so the page sees them in the order sent.
//
//   auto channels = PageChannels::create("main", view, /*page_extension=*/true, post);
//   auto ch = channels->channel(7);   // main thread; sends on `ch` then work from any thread
//   channels->close();                // the window is gone
//
// The window owns it. A channel's wake reaches it through a weak reference, so a channel that outlives
// its window (or the shell) only fails its sends.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/shell/channel.h"
#include "desktop/shell/window_shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

class PageChannels : public std::enable_shared_from_this<PageChannels> {
 public:
  // Queues a task for the main thread; false (the task destroyed unrun) once the shell's loop is gone.
  // Any thread.
  using Post = std::function<bool(MainTask)>;

  // The channels of the window labelled `window` whose page is shown in `view` (borrowed: the window
  // outlives its channels' owner). `page_extension`: the shell loads its module into the page's
  // process, so messages may go as bytes.
  static std::shared_ptr<PageChannels> create(std::string window, WebKitWebView* view, bool page_extension, Post post);

  // The channel the page made with this id, created on first use. Main thread.
  std::shared_ptr<Channel> channel(std::uint32_t id);
  // Closes every channel: queued messages are dropped and every later send fails. Main thread.
  void close();

  struct Route;  // how this window's messages travel now (shared with the messages on their way)

 private:
  PageChannels(std::string window, WebKitWebView* view, bool page_extension, Post post);
  // Hands every message queued on channel `id` to the page, in order. Main thread.
  void flush(std::uint32_t id);

  const std::string window_;
  WebKitWebView* const view_;
  const bool page_extension_;
  const Post post_;
  std::map<std::uint32_t, std::shared_ptr<Channel>> channels_;
  std::shared_ptr<Route> route_;
};

}  // namespace dovrin::desktop::shell
