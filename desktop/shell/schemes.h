#pragma once
// The web context every window of the shell shares, and the URI schemes it answers: app://localhost/
// (the embedded page's files and the test pages), ipc (the page's commands, bodies read without
// blocking the loop) and the application's own schemes (the image schemes).
//
//   auto schemes = Schemes::create(std::move(options), post, window_of, dispatch);
//   g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", schemes->context(), ...);
//
// Made, used and destroyed on the main thread; a request may be answered from any thread and is
// finished on the main thread. Its owner keeps it as long as the views it serves.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/shell/command.h"
#include "desktop/shell/page_files.h"
#include "desktop/shell/scheme.h"
#include "desktop/shell/window_shell.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace dovrin::desktop::shell {

struct SchemeOptions {
  // Served by path before the embedded page's files.
  std::map<std::string, ExtraPage, std::less<>> extra_pages;
  // Further schemes by name, each answered by its handler.
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  // Loads the shell's module into the pages' processes, from `page_extension_dir` (empty: next to the
  // installed program, else in the build tree).
  bool page_extension = true;
  std::string page_extension_dir;
  // Keeps the pages' storage (local storage, caches, cookies) in memory only, for runs that must leave
  // the user's folders as they were.
  bool ephemeral_storage = false;
};

class Schemes : public std::enable_shared_from_this<Schemes> {
 public:
  // Queues a task for the main thread; false (the task destroyed unrun) once that cannot be. Any thread.
  using Post = std::function<bool(MainTask)>;
  // The label of the window showing `view`; none for a view of no window of the shell.
  using WindowOf = std::function<std::optional<std::string>(WebKitWebView* view)>;
  // Runs one page command (on the main thread).
  using Dispatch = std::function<void(Call call, Responder reply)>;

  // Makes the web context and registers the schemes on it.
  static std::shared_ptr<Schemes> create(SchemeOptions options, Post post, WindowOf window_of, Dispatch dispatch);
  // Releases the context (the views hold their own references).
  ~Schemes();
  Schemes(const Schemes&) = delete;
  Schemes& operator=(const Schemes&) = delete;

  WebKitWebContext* context() const { return context_; }

 private:
  Schemes(SchemeOptions options, Post post, WindowOf window_of, Dispatch dispatch);
  void register_all();
  void on_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request);
  void on_page(WebKitURISchemeRequest* request);
  void on_ipc(WebKitURISchemeRequest* request);

  // What each further scheme's registration points at; lives as long as the context.
  struct Route {
    Schemes* self;
    const SchemeHandler* handler;
  };

  const SchemeOptions options_;
  const Post post_;
  const WindowOf window_of_;
  const Dispatch dispatch_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Route>> routes_;
};

}  // namespace dovrin::desktop::shell
