#pragma once
// Runs a script in a web view's page without waiting for it: the events the shell sends and the
// channel messages that go as Base64 text take this way.
//
//   evaluate_script(view, emit_script("levels", payload, false));
//   evaluate_script(view, script, [held] { /* the page has run it, or it failed */ });

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

// Starts `script` in `view`'s page; its result and any error are dropped. `done`, when given, runs on the
// main thread once the evaluation has finished either way. Main thread only.
void evaluate_script(WebKitWebView* view, const std::string& script, std::move_only_function<void()> done = nullptr);

}  // namespace dovrin::desktop::shell
