#pragma once
// A page's tooltips stay away from a press until the pointer moves. WebKit learns the element under the
// pointer in its web process and hands the tooltip text over afterwards, so a pointer that arrives and
// presses at once gets the pressed button's tooltip after the press, which GTK hides only at a press:
// it would stay over the button (with the title it had before the click) until the pointer moved. A
// key press in the window hides a tooltip too (GTK does); the page's title changing afterwards
// (hover_title.h) would have WebKit hand the text over again and bring the tooltip back, the pointer
// still.
//
//   hold_tooltips_after_press(view);  // once, when the view is made

typedef struct _WebKitWebView WebKitWebView;

namespace dovrin::desktop::shell {

// From each pointer press in `view`, and each key press in its window, until the pointer is next seen
// elsewhere, `view` shows no tooltip (one showing goes away at the press, as GTK does). The state lives
// on the view. Main thread only.
void hold_tooltips_after_press(WebKitWebView* view);

}  // namespace dovrin::desktop::shell
