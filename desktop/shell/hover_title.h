#pragma once
// A tooltip follows its element's new title while the pointer rests on it. WebKit finds the element under
// the pointer, and the title to show, only when a pointer event reaches the view, so a title the page
// changes under a resting pointer (a state changed by a shortcut, the tray or the core) would keep the
// old text until the pointer moved. The page-start script notices such a change and calls the
// shell-internal command `__hover_title_changed`; the shell then hands the view a motion at the pointer's
// own place, and WebKit looks again at what lies there and hands the new text over.
//
//   add_script(hover_title_script());        // with the bridge, before the page's own script
//   look_again_under_pointer(view);          // on the command
//
// The motion goes to the view alone, not through GTK's tooltip handling: it starts no tooltip that had
// gone away, and the press hold (press_tooltip.h) takes it for no move.

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

// The shell-internal command the script calls; its reply is null.
inline constexpr const char* kHoverTitleCommand = "__hover_title_changed";

// The page-start script, run after the bridge: while the pointer is in the page, it compares after each
// change of the document (at the next frame) the title the element under the pointer gives (its own or
// its nearest ancestor's) with the one it gave at the pointer's last move or last check, and calls the
// command when they differ.
std::string hover_title_script();

// Sends `view` a motion at the pointer's place when the pointer lies over the view in its window; else
// does nothing. Main thread only.
void look_again_under_pointer(WebKitWebView* view);

}  // namespace dovrin::desktop::shell
