// The meters' layer over a real window's page (GTK and WebKit under a private X display with a window
// manager): what each pass asks GTK to draw again, when the passes stop, what the layer leaves of the
// page at rest, a page load taking the meters away, levels reaching a second window's meters while the
// first one's passes run, and the passes waiting while the window is hidden, iconified or covered.

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/meters/gtk_meters.h"
#include "desktop/native_video/widget_box.h"
#include "desktop/shell/shell.h"
#include "runtime/clock.h"
#include "tests/support/shell_rig.h"

namespace {

using namespace dovrin;
using namespace dovrin::desktop;
using namespace dovrin::desktop::meters;
using namespace std::chrono_literals;

constexpr std::uint32_t kTalker = 7;
constexpr std::uint32_t kOther = 8;

Place ring(std::uint32_t id, std::uint32_t user, double x) {
  return Place{.id = id,
               .kind = Kind::Ring,
               .user = user,
               .box = {x, 20, 50, 50},
               .clip = {x - 20, 0, 90, 90},
               .live = {0, 1, 0},
               .size = 40,
               .radius = 8};
}
Place bars(std::uint32_t id, std::uint32_t user) {
  return Place{.id = id,
               .kind = Kind::Bars,
               .user = user,
               .box = {40, 200, 13, 16},
               .clip = {40, 200, 13, 16},
               .live = {0, 1, 0},
               .bars = 3};
}

MeterLevels speaking(std::uint32_t user, double db) { return {.speakers = {{user, db}}}; }

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool inside(const Box& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.x << "," << b.y << " " << b.w << "x" << b.h;
}

std::string text(const std::vector<std::vector<Box>>& draws) {
  std::ostringstream out;
  for (const auto& draw : draws) {
    out << "[";
    for (const Box& b : draw) out << " " << b;
    out << " ]";
  }
  return out.str();
}

// A window showing a blank page with the meters' layer over it, on a display of its own (with
// `second`, another beside it, labelled "second"). The test's body runs on a thread of its own while
// this thread runs the shell's loop; it reaches the main thread through `main` and waits for what the
// layer does through `wait_until`.
class Rig : public dovrin::testing::ShellRig {
 public:
  explicit Rig(bool second = false) : second_(second) {}

  void run(std::function<void(Rig&)> body) {
    shell::ShellOptions options;
    options.application_id = "org.dovrin.test.meters";
    options.single_instance = false;
    options.page_extension = false;
    options.windows = {{.label = "main", .page = "blank.html", .width = 640, .height = 400, .menubar = false}};
    if (second_)
      options.windows.push_back(
          {.label = "second", .page = "blank.html", .width = 640, .height = 400, .menubar = false});
    options.extra_pages = {
        {"/blank.html", {.content_type = "text/html", .body = "<!doctype html><body></body>", .headers = {}}}};
    if (!make(std::move(options))) return;
    meters_ = std::make_shared<NativeMeters>(shell(), rt::system_clock());
    meters_->watch_passes([this](std::string_view, bool) {
      std::lock_guard lock(mutex_);
      ++passes_;
      changed_.notify_all();
    });
    ShellRig::run({}, [&] {
      if (ready()) body(*this);
    });
    meters_.reset();
  }

  // Waits until `condition` (checked on the main thread) holds, after each thing the layer does and at
  // least every 50 ms; false when it has not held after 20 s.
  bool wait_until(const std::function<bool()>& condition) {
    return ShellRig::wait_until(condition, [&] {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 50ms);
    });
  }

  void place(std::vector<Place> list, std::string_view window = "main") {
    main([&] { ASSERT_TRUE(meters_->place(window, std::move(list))); });
  }
  // Hands levels over as the core does and waits until the main thread has taken them.
  void levels(MeterLevels levels) {
    meters_->levels(std::move(levels));
    main([] {});
  }
  bool passing(std::string_view window = "main") {
    bool out = false;
    main([&] { out = meters_->passing(window); });
    return out;
  }
  int passes() {
    std::lock_guard lock(mutex_);
    return passes_;
  }
  // Waits for a pass after the `seen`th; whether it came.
  bool wait_pass(int seen) {
    return wait_until([&] {
      std::lock_guard lock(mutex_);
      return passes_ > seen;
    });
  }
  // Waits until the window's passes have stopped.
  bool wait_rest(std::string_view window = "main") {
    return wait_until([&] { return !meters_->passing(window); });
  }

  // The clips of every draw of the layer since the last call, each as the rectangles GTK drew.
  std::vector<std::vector<Box>> take_draws() {
    std::lock_guard lock(mutex_);
    return std::exchange(draws_, {});
  }
  // Asks GTK to draw one pixel of the layer far from every meter and waits until a draw holds it: every
  // redraw asked for before has been drawn by then. What those draws drew besides that pixel.
  std::vector<std::vector<Box>> flush() {
    const Box marker{700, 500, 1, 1};
    std::size_t queued = 0;  // the draws before the marker was asked for
    main([&] {
      gtk_widget_queue_draw_area(area_, marker.x, marker.y, marker.w, marker.h);
      std::lock_guard lock(mutex_);
      queued = draws_.size();
    });
    const bool drawn = wait_until([&] {
      std::lock_guard lock(mutex_);
      for (std::size_t i = queued; i < draws_.size(); ++i)
        for (const Box& b : draws_[i])
          if (marker.inside(b)) return true;
      return false;
    });
    EXPECT_TRUE(drawn) << "the marker pixel was never drawn";
    std::vector<std::vector<Box>> seen;
    for (auto& d : take_draws()) {
      std::vector<Box> rest;
      for (const Box& b : d)
        if (!b.inside(marker)) rest.push_back(b);
      if (!rest.empty()) seen.push_back(std::move(rest));
    }
    return seen;
  }

  // The window's pixel (0xRRGGBB) at (x, y) of its layer, as the X server shows it.
  std::uint32_t pixel(int x, int y, std::string_view window = "main") {
    std::uint32_t out = 0;
    main([&] {
      GtkWidget* area = window == "main" ? area_ : second_area_;
      GtkWidget* top = gtk_widget_get_toplevel(area);
      int wx = 0, wy = 0;
      gtk_widget_translate_coordinates(area, top, x, y, &wx, &wy);
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(top), wx, wy, 1, 1);
      if (!shot) return;
      const guchar* p = gdk_pixbuf_get_pixels(shot);
      out = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      g_object_unref(shot);
    });
    return out;
  }
  // The layer's widget box of a meter's clip: what the layer may ask GTK to draw for it.
  Box widget_clip(const Place& p) {
    Box out;
    main([&] {
      const auto b =
          native_video::widget_box(p.clip.x, p.clip.y, p.clip.w, p.clip.h, webkit_web_view_get_zoom_level(view_), 1);
      out = {b.x, b.y, b.w, b.h};
      if (webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view_)) !=
          WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
        out = {b.x, 0, b.w, gtk_widget_get_allocated_height(area_)};
    });
    return out;
  }

  // Presses and releases the pointer's first button at (x, y) of the layer, through the X server as a
  // user's click comes.
  void click(int x, int y) { xdotool("mousemove --sync " + on_screen(area_, x, y) + " click 1"); }
  // The page's title, as the web view has it.
  std::string title() {
    std::string out;
    main([&] {
      if (const char* t = webkit_web_view_get_title(view_)) out = t;
    });
    return out;
  }
  // Runs `script` in the page, not waiting for it.
  void script(const std::string& script) {
    main([&] {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  GtkWindow* window() { return GTK_WINDOW(toplevel()); }
  GtkWidget* toplevel() { return gtk_widget_get_toplevel(area_); }
  WebKitWebView* view() { return view_; }
  NativeMeters& meters() { return *meters_; }

 private:
  // Waits until the page has loaded and the window shows it, then puts the layer over it (an empty set
  // of meters) and watches its draws; the second window, when there is one, is moved clear of the first.
  bool ready() {
    area_ = layer("main");
    if (!area_) return false;
    view_ = view_of("main");
    g_signal_connect(area_, "draw", G_CALLBACK(&Rig::on_draw), this);
    if (!second_) return true;
    main([&] { gtk_window_move(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_))), 0, 0); });
    second_area_ = layer("second");
    if (!second_area_) return false;
    main([&] { gtk_window_move(GTK_WINDOW(gtk_widget_get_toplevel(second_area_)), 800, 0); });
    return true;
  }

  // The layer over `window`'s page once the page has loaded and is shown; null, with the test failed,
  // when it never is.
  GtkWidget* layer(const char* window) {
    std::optional<shell::Shell::NativeWidgets> widgets;
    const bool loaded = wait_until([&] {
      widgets = shell().native_widgets(window);
      return widgets && widgets->view && !webkit_web_view_is_loading(widgets->view) &&
             gtk_widget_get_mapped(GTK_WIDGET(widgets->view));
    });
    EXPECT_TRUE(loaded) << window << ": the page never loaded";
    if (!loaded) return nullptr;
    GtkWidget* area = nullptr;
    main([&] {
      EXPECT_TRUE(meters_->place(window, {}));
      GtkWidget* overlay = gtk_widget_get_parent(widgets->host);
      GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
      for (GList* c = children; c; c = c->next)
        if (GTK_IS_DRAWING_AREA(c->data) && c->data != widgets->host) area = GTK_WIDGET(c->data);
      g_list_free(children);
    });
    EXPECT_NE(area, nullptr) << window << ": no layer over the page";
    return area;
  }
  WebKitWebView* view_of(const char* window) {
    WebKitWebView* out = nullptr;
    main([&] { out = shell().native_widgets(window)->view; });
    return out;
  }

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Rig*>(data);
    std::vector<Box> boxes;
    if (cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr)) {
      for (int i = 0; i < list->num_rectangles; ++i) {
        const auto& r = list->rectangles[i];
        boxes.push_back(
            {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)});
      }
      cairo_rectangle_list_destroy(list);
    }
    std::lock_guard lock(self->mutex_);
    self->draws_.push_back(std::move(boxes));
    self->changed_.notify_all();
    return FALSE;
  }

  bool second_ = false;
  std::shared_ptr<NativeMeters> meters_;
  GtkWidget* area_ = nullptr;
  GtkWidget* second_area_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
  std::vector<std::vector<Box>> draws_;
};

// Every rectangle of every draw lies inside one of `allowed`.
void expect_only(const std::vector<std::vector<Box>>& draws, const std::vector<Box>& allowed) {
  for (const auto& draw : draws)
    for (const Box& b : draw) {
      bool ok = false;
      for (const Box& a : allowed) ok = ok || b.inside(a);
      EXPECT_TRUE(ok) << "drew " << b << " outside the moving meters";
    }
}

TEST(MetersLayer, PassesDrawOnlyTheMovingMetersAgainAndStopWhenTheySettle) {
  Rig().run([](Rig& rig) {
    const Place talker = ring(1, kTalker, 40), other = ring(2, kOther, 300);
    // A pixel of each ring's band at the full level.
    const std::uint32_t background = rig.pixel(92, 45);
    rig.place({talker, other});
    ASSERT_TRUE(rig.wait_rest());
    rig.flush();

    // The talker's ring rises and settles at the level; only its box is drawn again meanwhile, and the
    // ring shows over the page.
    rig.levels(speaking(kTalker, 0));
    ASSERT_TRUE(rig.passing());
    ASSERT_TRUE(rig.wait_rest());
    auto draws = rig.flush();
    EXPECT_FALSE(draws.empty());
    expect_only(draws, {rig.widget_clip(talker)});
    ASSERT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45) != background; }));
    EXPECT_EQ(rig.pixel(352, 45), background) << "the other ring is at rest";

    // Levels that change nothing start passes that stop at once and draw nothing.
    const int before = rig.passes();
    rig.levels(speaking(kTalker, 0));
    ASSERT_TRUE(rig.wait_pass(before));
    ASSERT_TRUE(rig.wait_rest());
    const auto unchanged = rig.flush();
    EXPECT_TRUE(unchanged.empty()) << text(unchanged);

    // Falling back to rest, the ring leaves nothing of itself on the page, and nothing is drawn after.
    rig.levels({});
    ASSERT_TRUE(rig.wait_rest());
    expect_only(rig.flush(), {rig.widget_clip(talker)});
    ASSERT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45) == background; }));
    const auto after = rig.flush();
    EXPECT_TRUE(after.empty()) << text(after);
    EXPECT_FALSE(rig.passing());
  });
}

// The layer lies over the whole page, yet the page under it is what the user clicks: on a moving ring,
// at rest and off every meter.
TEST(MetersLayer, ClicksGoThroughTheLayerToThePage) {
  Rig().run([](Rig& rig) {
    rig.script(
        "let clicks = 0; document.body.style.margin = '0'; document.body.style.height = '100vh';"
        "document.addEventListener('mousedown', e => { document.title = `click ${++clicks} at "
        "${e.clientX},${e.clientY}`; });"
        "document.title = 'listening';");
    ASSERT_TRUE(rig.wait_until([&] { return rig.title() == "listening"; }));
    const Place talker = ring(1, kTalker, 40);
    rig.place({talker});
    rig.levels(speaking(kTalker, 0));
    ASSERT_TRUE(rig.passing());
    rig.click(65, 45);
    EXPECT_TRUE(rig.wait_until([&] { return rig.title() == "click 1 at 65,45"; })) << rig.title();
    ASSERT_TRUE(rig.wait_rest());
    rig.click(65, 45);
    EXPECT_TRUE(rig.wait_until([&] { return rig.title() == "click 2 at 65,45"; })) << rig.title();
    rig.click(400, 300);
    EXPECT_TRUE(rig.wait_until([&] { return rig.title() == "click 3 at 400,300"; })) << rig.title();
  });
}

TEST(MetersLayer, ANewPageTakesTheMetersAway) {
  Rig().run([](Rig& rig) {
    const Place talker = ring(1, kTalker, 40);
    const std::uint32_t background = rig.pixel(92, 45);
    rig.place({talker, bars(2, kTalker)});
    rig.levels(speaking(kTalker, 0));
    ASSERT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45) != background; }));
    ASSERT_TRUE(rig.passing()) << "the bars move while someone speaks";

    rig.main([&] { webkit_web_view_reload(rig.view()); });
    ASSERT_TRUE(rig.wait_rest());
    ASSERT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45) == background; }));
    // Levels no longer move anything until the new page places meters.
    rig.levels(speaking(kTalker, -10));
    EXPECT_FALSE(rig.passing());
    rig.place({talker});
    EXPECT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45) != background; }));
  });
}

// Levels handed over while one window's passes run start no wake of their own: that window's next pass
// takes them, and the other window's meters, at rest until then, move with them too.
TEST(MetersLayer, LevelsTakenByOneWindowsPassesMoveTheOtherWindowsMeters) {
  Rig(true).run([](Rig& rig) {
    const std::uint32_t background = rig.pixel(92, 45, "second");
    rig.place({ring(1, kTalker, 40), bars(2, kTalker)});
    rig.place({ring(3, kOther, 40)}, "second");
    rig.levels(speaking(kTalker, 0));
    ASSERT_TRUE(rig.passing()) << "the bars move while someone speaks";
    ASSERT_TRUE(rig.wait_rest("second"));

    rig.levels({.speakers = {{kTalker, 0}, {kOther, 0}}});
    EXPECT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45, "second") != background; }))
        << "the other window's ring never rose";
    EXPECT_TRUE(rig.passing());

    rig.levels(speaking(kTalker, 0));
    EXPECT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45, "second") == background; }))
        << "the other window's ring never fell back";
    EXPECT_TRUE(rig.wait_rest("second"));
    EXPECT_TRUE(rig.passing());
  });
}

// Ways a window stops being seen, and back.
struct Away {
  const char* name;
  std::function<void(Rig&)> go;
  std::function<void(Rig&)> back;
};

TEST(MetersLayer, PassesWaitWhileTheWindowIsNotSeenAndDrawTheNewestLevelsWhenItIs) {
  GtkWidget* cover = nullptr;
  const std::vector<Away> ways{
      {"hidden", [](Rig& r) { r.main([&] { gtk_widget_hide(GTK_WIDGET(r.window())); }); },
       [](Rig& r) { r.main([&] { gtk_widget_show(GTK_WIDGET(r.window())); }); }},
      {"iconified", [](Rig& r) { r.main([&] { gtk_window_iconify(r.window()); }); },
       [](Rig& r) { r.main([&] { gtk_window_deiconify(r.window()); }); }},
      {"covered",
       [&cover](Rig& r) {
         r.main([&] {
           cover = gtk_window_new(GTK_WINDOW_POPUP);
           gtk_window_move(GTK_WINDOW(cover), 0, 0);
           gtk_window_set_default_size(GTK_WINDOW(cover), 1600, 1200);
           gtk_widget_show(cover);
         });
       },
       [&cover](Rig& r) { r.main([&] { gtk_widget_destroy(std::exchange(cover, nullptr)); }); }},
  };
  Rig().run([&](Rig& rig) {
    const std::uint32_t background = rig.pixel(92, 45);
    // The ring's band at half the level covers x 88.8-92 and leaves 92-93.7 to the page up to the wider
    // halo; at the full level the band covers 90.5-94.
    const auto at_half = [&] { return rig.pixel(90, 45) != background && rig.pixel(92, 45) == background; };
    rig.place({ring(1, kTalker, 40), bars(2, kTalker)});
    for (const Away& way : ways) {
      SCOPED_TRACE(way.name);
      rig.levels(speaking(kTalker, -30));
      ASSERT_TRUE(rig.wait_until(at_half));
      ASSERT_TRUE(rig.passing()) << "the bars move while someone speaks";
      way.go(rig);
      ASSERT_TRUE(rig.wait_rest());
      // New levels while away start no passes.
      const int before = rig.passes();
      rig.levels(speaking(kTalker, 0));
      EXPECT_FALSE(rig.passing());
      EXPECT_EQ(rig.passes(), before);

      way.back(rig);
      ASSERT_TRUE(rig.wait_pass(before));
      EXPECT_TRUE(rig.passing());
      EXPECT_TRUE(rig.wait_until([&] { return rig.pixel(92, 45) != background; })) << "the newest level drawn";
    }
  });
}

}  // namespace

namespace {

// The window's pixels every 3 px over `box` of the layer.
std::vector<std::uint32_t> sample(Rig& rig, const Box& box) {
  std::vector<std::uint32_t> out;
  for (int y = box.y; y < box.y + box.h; y += 3)
    for (int x = box.x; x < box.x + box.w; x += 3) out.push_back(rig.pixel(x, y));
  return out;
}

// Passes draw moving meters straight into the window over what GTK last drew under them: what they
// leave there is what GTK draws itself, also where the page under them changed while they moved.
TEST(MetersLayer, MetersDrawnStraightIntoTheWindowLeaveWhatGtkDrawsThere) {
  Rig().run([](Rig& rig) {
    const Box far{600, 350, 1, 1};
    // Diagonal stripes over the whole page, in two colours; waits until the window shows them.
    const auto stripes = [&](const std::string& a, const std::string& b) {
      const std::uint32_t before = rig.pixel(far.x, far.y);
      rig.script(
          "document.body.style.margin = '0'; document.body.style.height = '100vh';"
          "document.body.style.background = 'repeating-linear-gradient(45deg, " +
          a + " 0 3px, " + b + " 3px 7px)';");
      return rig.wait_until([&] { return rig.pixel(far.x, far.y) != before; });
    };
    ASSERT_TRUE(stripes("#c03030", "#3030c0"));
    const Place talker = ring(1, kTalker, 40);
    const Place other = bars(2, kOther);
    rig.place({talker, other});
    ASSERT_TRUE(rig.wait_rest());
    rig.flush();
    // The talker's ring settles at its level; the other's bars go on moving.
    rig.levels({.speakers = {{kTalker, 0}, {kOther, -10}}});
    ASSERT_TRUE(rig.wait_until([&] { return rig.passes() > 20; }));
    ASSERT_TRUE(stripes("#20a020", "#c0c020"));
    const int seen = rig.passes();
    ASSERT_TRUE(rig.wait_until([&] { return rig.passes() > seen + 5; }));
    // The bars fall to rest over the new stripes.
    rig.levels(speaking(kTalker, 0));
    ASSERT_TRUE(rig.wait_rest());
    rig.flush();
    const Box ring_box = rig.widget_clip(talker), bars_box = rig.widget_clip(other);
    const auto ring_passed = sample(rig, ring_box), bars_passed = sample(rig, bars_box);

    rig.main([&] { gtk_widget_queue_draw(GTK_WIDGET(rig.window())); });
    rig.flush();
    EXPECT_EQ(sample(rig, ring_box), ring_passed) << "the ring's box";
    EXPECT_EQ(sample(rig, bars_box), bars_passed) << "the bars' box";
  });
}

}  // namespace
