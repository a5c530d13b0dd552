// A real window's page tooltips (GTK and WebKit under a private X display with a window manager): a
// pointer that arrives on a button and clicks at once does not get the button's tooltip after the click
// (WebKit hands the text over after the press, with the title the button had before it), whether the
// click changes the title in place, replaces the button after a round trip or opens a window that takes
// the focus; and the tooltip comes back, with the new title, once the pointer moves. While the pointer
// rests, a title the page changes (in place, by a new element, on an ancestor) shows in the tooltip
// showing, and a tooltip that went away at a key press or a press does not come back with it.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/shell/shell.h"
#include "tests/support/child_processes.h"
#include "tests/support/shell_rig.h"

namespace {

using namespace dovrin;
using namespace dovrin::desktop;
using namespace std::chrono_literals;

// A button at (40, 40), 200 x 60, titled "Turn camera on"; a click turns the title over and counts in the
// page's title once done. At replace.html a new button with the other title takes its place
// after a short wait, as the page does when the core's answer comes back.
constexpr const char* kPage = R"(<!doctype html><body style="margin:0">
<div id="slot"></div>
<script>
let clicks = 0, on = false;
const replace = location.pathname.endsWith('/replace.html');
function make(text) {
  const b = document.createElement('button');
  b.title = text;
  b.textContent = 'camera';
  b.style.cssText = 'position:absolute;left:40px;top:40px;width:200px;height:60px';
  b.addEventListener('click', () => {
    on = !on;
    const next = on ? 'Turn camera off' : 'Turn camera on';
    const count = 'clicks ' + (++clicks);
    if (!replace) {
      b.title = next;
      document.title = count;
    } else {
      setTimeout(() => {
        document.getElementById('slot').replaceChildren(make(next));
        document.title = count;
      }, 100);
    }
  });
  return b;
}
document.getElementById('slot').replaceChildren(make('Turn camera on'));
document.title = 'ready';
</script></body>)";

std::string label_text(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  std::string out;
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) out += label_text(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return out;
}

// A window on a display of its own (one for the process: GTK keeps the first it opened). The test's body runs on a thread
// of its own while this thread runs the shell's loop. It notes (on the main thread) each press in the
// page's view and each time GTK asks the view for its tooltip.
class Rig : public dovrin::testing::ShellRig {
 public:
  void run(std::function<void(Rig&)> body) {
    shell::ShellOptions options;
    options.application_id = "org.dovrin.test.tooltip";
    options.single_instance = false;
    options.page_extension = false;
    options.windows = {{.label = "main", .page = "page.html", .width = 640, .height = 400, .menubar = false}};
    for (const char* path : {"/page.html", "/replace.html"})
      options.extra_pages[path] = {.content_type = "text/html", .body = kPage, .headers = {}};
    if (!make(std::move(options))) return;
    ShellRig::run(
        [&] {
          press_hook_ = g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0,
                                                   &Rig::on_press, this, nullptr);
          query_hook_ = g_signal_add_emission_hook(g_signal_lookup("query-tooltip", GTK_TYPE_WIDGET), 0, &Rig::on_query,
                                                   this, nullptr);
        },
        [&] {
          if (ready()) body(*this);
        },
        [&] {
          g_signal_remove_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), press_hook_);
          g_signal_remove_emission_hook(g_signal_lookup("query-tooltip", GTK_TYPE_WIDGET), query_hook_);
        });
  }

  // Opens `page` in the window and waits until it has loaded.
  bool load(const std::string& page) {
    main([&] { webkit_web_view_load_uri(view_, ("app://localhost/" + page).c_str()); });
    return wait_until([&] { return !webkit_web_view_is_loading(view_) && title() == "ready"; });
  }
  // The page's title. Main thread only.
  std::string title() const {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
  }
  // The text of the tooltip shown on the display, or none. Main thread only.
  static std::optional<std::string> tooltip() {
    std::optional<std::string> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (gtk_window_get_window_type(w) == GTK_WINDOW_POPUP &&
          gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_TOOLTIP && gtk_widget_get_visible(GTK_WIDGET(w)))
        out = label_text(GTK_WIDGET(w));
    }
    g_list_free(all);
    return out;
  }
  // The pointer's place on the screen for (x, y) of the page.
  std::string at(int x, int y) { return on_screen(GTK_WIDGET(view_), x, y); }

  // What the hooks noted since `forget()`: the presses in the view, whether WebKit handed a tooltip's
  // text over before the first of them, and whether GTK went to show the view's tooltip after it.
  // Main thread only.
  int presses = 0;
  bool handed_before_press = false;
  bool asked_after_press = false;
  void forget() { presses = 0, handed_before_press = asked_after_press = false; }
  // Whether GTK's hover delay has ended with an ask for the view's tooltip while the page's title was
  // "looked again". Main thread only.
  bool asked_after_look = false;

  WebKitWebView* view() { return view_; }

  // Runs `script` in the page, as the page's own code would on a change from elsewhere (the core, a
  // shortcut), without waiting for it. Main thread only.
  void page_runs(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  bool ready() {
    const bool loaded = wait_until([&] {
      auto widgets = shell().native_widgets("main");
      if (!widgets || !widgets->view || !gtk_widget_get_mapped(GTK_WIDGET(widgets->view))) return false;
      if (view_ != widgets->view)
        g_signal_connect(widgets->view, "notify::has-tooltip", G_CALLBACK(&Rig::on_has_tooltip), this);
      view_ = widgets->view;
      return title() == "ready";
    });
    EXPECT_TRUE(loaded) << "the page never loaded";
    return loaded;
  }

  static gboolean on_press(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<Rig*>(data);
    if (g_value_get_object(&values[0]) == self->view_) ++self->presses;
    return TRUE;
  }
  // WebKit gives the view a tooltip when it hands a text over.
  static void on_has_tooltip(GObject* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<Rig*>(data);
    if (gtk_widget_get_has_tooltip(GTK_WIDGET(view)) && !self->presses) self->handed_before_press = true;
  }
  // GTK asks for a tooltip at each pointer motion too; only the ask when its hover delay ends (from a
  // timeout source GTK names) is the one that shows the tooltip or does not.
  static gboolean on_query(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<Rig*>(data);
    GSource* source = g_main_current_source();
    const char* name = source ? g_source_get_name(source) : nullptr;
    if (g_value_get_object(&values[0]) != self->view_ || !name ||
        std::string_view(name) != "[gtk+] tooltip_popup_timeout")
      return TRUE;
    if (self->presses) self->asked_after_press = true;
    if (self->title() == "looked again") self->asked_after_look = true;
    return TRUE;
  }

  WebKitWebView* view_ = nullptr;
  gulong press_hook_ = 0;
  gulong query_hook_ = 0;
};

struct Case {
  const char* name;
  const char* page;
  bool opens_window;  // the click opens a second window, which takes the focus
};

TEST(PageTooltip, APointerThatArrivesAndClicksGetsNoTooltipUntilItMoves) {
  const Case cases[] = {
      {"the title changes in place", "page.html", false},
      {"the button is replaced after a round trip", "replace.html", false},
      {"a window opens and takes the focus", "page.html", true},
  };
  Rig().run([&](Rig& rig) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(rig.load(c.page)) << "the page never loaded";
      const std::string button = rig.at(140, 70), away = rig.at(500, 300);
      // WebKit may hand the text over before the press reaches GTK (a slow pointer): GTK's hover delay
      // then began before the click, which ends it. Such a try shows nothing and is made again.
      bool pressed_first = false;
      int clicks = 0;  // the page counts them in its title
      for (int attempt = 1; attempt <= 5 && !pressed_first; ++attempt) {
        rig.xdotool("mousemove --sync " + away);
        ASSERT_TRUE(rig.wait_until([&] {
          return !gtk_widget_get_has_tooltip(GTK_WIDGET(rig.view())) && !Rig::tooltip();
        })) << "the page kept a tooltip away from the button";
        rig.main([&] { rig.forget(); });
        // The pages' web process is held still while the pointer arrives and presses, so that the press
        // reaches GTK before WebKit can hand the button's text over, however busy the machine.
        const std::vector<pid_t> pages = dovrin::testing::children_named("WebKitWebProces");
        for (pid_t pid : pages) ::kill(pid, SIGSTOP);
        rig.xdotool("mousemove " + button + " click 1");
        const bool pressed = rig.wait_until([&] { return rig.presses > 0; });
        for (pid_t pid : pages) ::kill(pid, SIGCONT);
        ASSERT_TRUE(pressed) << "the press never reached the view";
        const std::string clicked = "clicks " + std::to_string(++clicks);
        // The pass waits for GTK to have gone to show the view's tooltip after the press: a tooltip
        // it would show is shown by then.
        ASSERT_TRUE(rig.wait_until([&] {
          return rig.title() == clicked && rig.presses > 0 && (rig.asked_after_press || rig.handed_before_press);
        })) << "the click or the tooltip's text never came; title "
            << rig.title();
        rig.main([&] { pressed_first = rig.asked_after_press && !rig.handed_before_press; });
        // The click turned the title over: the next try starts from a fresh page.
        if (!pressed_first) {
          ASSERT_TRUE(rig.load(c.page)) << "the page never loaded again";
          clicks = 0;
        }
      }
      ASSERT_TRUE(pressed_first) << "every try's press came after the tooltip's text";
      if (c.opens_window) {
        rig.main([&] {
          auto made = rig.shell().create_window({.label = "pop",
                                                 .page = "page.html",
                                                 .width = 300,
                                                 .height = 200,
                                                 .min_width = 200,
                                                 .min_height = 150,
                                                 .menubar = false});
          ASSERT_TRUE(made) << made.error();
        });
        ASSERT_TRUE(rig.wait_until([&] { return rig.shell().is_active("pop"); }))
            << "the new window never took the focus";
      }
      std::optional<std::string> shown;
      rig.main([&] { shown = Rig::tooltip(); });
      EXPECT_EQ(shown, std::nullopt) << "a tooltip stayed after the click";
      if (c.opens_window) rig.main([&] { ASSERT_TRUE(rig.shell().close("pop")); });
      // The pointer leaves and comes back elsewhere on the button: its tooltip comes, with the title the
      // click gave it.
      rig.xdotool("mousemove --sync " + away);
      ASSERT_TRUE(rig.wait_until([&] { return !gtk_widget_get_has_tooltip(GTK_WIDGET(rig.view())); }));
      rig.xdotool("mousemove --sync " + rig.at(150, 75));
      EXPECT_TRUE(rig.wait_until([&] { return Rig::tooltip() == "Turn camera off"; }));
      rig.main([&] { shown = Rig::tooltip(); });
      EXPECT_EQ(shown, "Turn camera off") << "the tooltip after a move";
    }
  });
}

struct TitleChange {
  const char* name;
  const char* before;  // run before the pointer comes
  const char* change;  // run while it rests on the button
};

// How the page turns "Turn camera on" over while the pointer rests on the button.
constexpr TitleChange kTitleChanges[] = {
    {"the button's title changes in place", "", "document.querySelector('button').title = 'Turn camera off'"},
    {"the button is replaced by one with the other title", "",
     "document.getElementById('slot').replaceChildren(make('Turn camera off'))"},
    {"the ancestor that gives the title changes it",
     "document.querySelector('button').removeAttribute('title');"
     "document.getElementById('slot').title = 'Turn camera on'",
     "document.getElementById('slot').title = 'Turn camera off'"},
};

// Rests the pointer on the button, away from it first, and waits for the tooltip "Turn camera on".
void rest_on_button(Rig& rig) {
  rig.xdotool("mousemove --sync " + rig.at(500, 300));
  ASSERT_TRUE(rig.wait_until([&] { return !Rig::tooltip(); })) << "a tooltip stayed away from the button";
  rig.xdotool("mousemove --sync " + rig.at(140, 70));
  ASSERT_TRUE(rig.wait_until([&] { return Rig::tooltip() == "Turn camera on"; })) << "the button's tooltip never came";
}

TEST(PageTooltip, AShownTooltipTakesTheNewTitleWhileThePointerRests) {
  Rig().run([&](Rig& rig) {
    for (const TitleChange& c : kTitleChanges) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(rig.load("page.html"));
      rig.main([&] { rig.page_runs(c.before); });
      ASSERT_NO_FATAL_FAILURE(rest_on_button(rig));
      rig.main([&] { rig.page_runs(c.change); });
      EXPECT_TRUE(rig.wait_until([&] { return Rig::tooltip() == "Turn camera off"; }));
      std::optional<std::string> shown;
      rig.main([&] { shown = Rig::tooltip(); });
      EXPECT_EQ(shown, "Turn camera off") << "the tooltip kept the old title";
    }
  });
}

// A key press hides a tooltip (GTK does) and a press holds it off: a title that changes afterwards, the
// pointer still, brings no tooltip back; once the pointer moves on the button, it comes with the new title.
TEST(PageTooltip, ATooltipThatWentAwayStaysAwayWhenTheTitleChanges) {
  struct Away {
    const char* name;
    const char* xdotool;
    const char* title;  // the page's title once the page has had the press (the click counts itself)
  };
  const Away ways[] = {{"a key press", "key shift", "ready"}, {"a press", "mousedown 1 mouseup 1", "clicks 1"}};
  Rig().run([&](Rig& rig) {
    for (const Away& away : ways) {
      SCOPED_TRACE(away.name);
      ASSERT_TRUE(rig.load("page.html"));
      ASSERT_NO_FATAL_FAILURE(rest_on_button(rig));
      rig.xdotool(away.xdotool);
      ASSERT_TRUE(rig.wait_until([&] { return !Rig::tooltip() && rig.title() == away.title; }))
          << "the tooltip did not go away; title " << rig.title();
      // The page learns that WebKit looked again with the new title when the motion at the pointer's place
      // reaches it, as a pointer event that moved by nothing (the page takes such for no activity); WebKit
      // hands the text over after that, and GTK's hover delay then ends with an ask, which would show the
      // tooltip. (A click turns the title over: the new one differs from both.)
      rig.main([&] {
        rig.asked_after_look = false;
        rig.page_runs(
            "addEventListener('pointermove', (e) => {"
            "  if (document.querySelector('button').title === 'Camera busy' && !e.movementX && !e.movementY)"
            "    document.title = 'looked again';"
            "});"
            "document.querySelector('button').title = 'Camera busy'");
      });
      ASSERT_TRUE(rig.wait_until([&] { return rig.asked_after_look; }))
          << "the title's change never reached WebKit; title " << rig.title();
      std::optional<std::string> shown;
      rig.main([&] { shown = Rig::tooltip(); });
      EXPECT_EQ(shown, std::nullopt) << "the tooltip came back by itself";
      rig.xdotool("mousemove --sync " + rig.at(150, 75));
      EXPECT_TRUE(rig.wait_until([&] { return Rig::tooltip() == "Camera busy"; })) << "the tooltip after a move";
    }
  });
}

}  // namespace
