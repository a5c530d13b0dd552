#pragma once
// The commands that a page's process sends as user messages (page_messages.h): the bridge's commands
// with JSON arguments, when the shell's module runs in that process. They are the same commands as on
// the ipc scheme (schemes.h), and each is answered with a reply message.
//
//   listen_for_page_commands(view, "main", post, dispatch);
//
// Main thread only; the listening ends with the view.

#include <functional>
#include <string>

#include "desktop/shell/command.h"
#include "desktop/shell/window_shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

// Queues a task for the main thread; false (the task destroyed unrun) once that cannot be. Any thread.
using PostToMain = std::function<bool(MainTask)>;

// Runs the command messages of the page in `view`, the window labelled `window`, through `dispatch`
// (on the main thread). An answer may come from any thread: the reply goes out on the main thread,
// through `post` when needed. A message that is no command is answered "not a command", one without
// a name "no command name".
void listen_for_page_commands(WebKitWebView* view, std::string window, PostToMain post,
                              std::function<void(Call call, Responder reply)> dispatch);

}  // namespace dovrin::desktop::shell
