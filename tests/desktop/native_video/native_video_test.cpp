// The native tiles on a display-less shell: the decoders' state machine with real H.264 from OpenH264
// and libavcodec, the layouts, the fall-back and what the tiles draw (painted into a cairo image).

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/native_video/native_video.h"
#include "desktop/native_video/session.h"
#include "desktop/shell/headless_shell.h"
#include "runtime/log.h"
#include "tests/desktop/native_video/h264_fixture.h"
#include "tests/support/mapped_libraries.h"

namespace {

using namespace dovrin;
using namespace dovrin::desktop::native_video;
using Frame = video::reassemble::Frame;

// What the host areas saw: how often a redraw was asked for, and the painter of each window.
struct HostLog {
  std::mutex mutex;
  std::map<std::string, std::function<void(cairo_t*)>> painters;
  std::map<std::string, std::vector<bool>> shown;  // each window's tiles-shown calls in order
  std::vector<std::pair<int, int>> made;           // the sizes of the surfaces made, in order
  int redraws = 0;
  double scale = 1;
};

class FakeHost final : public HostArea {
 public:
  FakeHost(std::shared_ptr<HostLog> log, std::string label) : log_(std::move(log)), label_(std::move(label)) {}
  double scale() const override { return log_->scale; }
  int scale_factor() const override { return 1; }
  void redraw(double, double, double, double) override {
    std::lock_guard lock(log_->mutex);
    ++log_->redraws;
  }
  void set_painter(std::function<void(cairo_t*)> painter) override {
    std::lock_guard lock(log_->mutex);
    log_->painters[label_] = std::move(painter);
  }
  void set_tiles_shown(bool shown) override {
    std::lock_guard lock(log_->mutex);
    log_->shown[label_].push_back(shown);
  }
  Surface make_picture(int width, int height) override {
    {
      std::lock_guard lock(log_->mutex);
      log_->made.emplace_back(width, height);
    }
    return Surface::adopt_main(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  }

 private:
  std::shared_ptr<HostLog> log_;
  std::string label_;
};

// A picture's pixel as red, green, blue.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& o, int tolerance = 8) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

class Rig {
 public:
  Rig()
      : native_(shell_, [log = log_](std::string_view label, NoHost& why) -> std::unique_ptr<HostArea> {
          if (label == "bare") {
            why = NoHost::NoOverlay;
            return nullptr;
          }
          if (label != "main" && label != "compact") return nullptr;
          return std::make_unique<FakeHost>(log, std::string(label));
        }) {}

  // Runs `body` on a "video" thread while this thread runs the main loop.
  void run(std::function<void(Rig&)> body) {
    std::thread video;
    shell_.run(
        [&] {
          video = std::thread([&] {
            body(*this);
            shell_.quit(0);
          });
        },
        nullptr);
    video.join();
  }

  NativeVideo& native() { return native_; }
  desktop::HeadlessShell& shell() { return shell_; }
  HostLog& host() { return *log_; }

  // Hands a layout over and waits until the main thread applied it.
  void layout(std::string_view json, std::string_view label = "main") {
    auto layout = decode_layout(json);
    ASSERT_TRUE(layout) << json;
    ASSERT_TRUE(native_.layout(label, std::move(*layout)));
    settle();
  }
  // Waits for every task posted so far.
  void settle() {
    shell_.post_and_wait([] {});
  }

  std::optional<bool> push(std::uint32_t user, Frame frame, std::string_view label = "main") {
    return native_.frame(label, user, frame);
  }

  // Waits until the decoders of `label` are idle and their show steps ran.
  void drain(std::string_view label = "main") {
    native_.wait_idle(label);
    settle();
  }

  // The notes sent so far, as "label payload".
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "nativeVideo") out.push_back(e.window + " " + e.payload);
    return out;
  }

  // The window's drawing at (x, y) in a width x height picture.
  Rgb pixel(int x, int y, std::string_view label = "main", int width = 640, int height = 400) {
    Rgb out;
    shell_.post_and_wait([&] {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 1, 0, 1);  // no painter: magenta
      cairo_paint(cr);
      {
        std::lock_guard lock(log_->mutex);
        if (auto& painter = log_->painters[std::string(label)]) painter(cr);
      }
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      const std::uint8_t* p =
          cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
      out = {p[2], p[1], p[0]};
      cairo_surface_destroy(surface);
    });
    return out;
  }

 private:
  desktop::HeadlessShell shell_{{"main", "compact", "bare"}};
  std::shared_ptr<HostLog> log_ = std::make_shared<HostLog>();
  NativeVideo native_;
};

constexpr std::string_view kPlace7 =
    R"({"place":[{"user":7,"rect":{"x":100,"y":100,"w":320,"h":180},"clip":{"x":100,"y":100,"w":320,"h":180},)"
    R"("radius":0,"fit":"cover","mirror":false,"z":0}]})";

Frame without_description(Frame f) {
  f.parameter_sets.reset();
  return f;
}
Frame emptied(Frame f) {
  f.data.clear();
  return f;
}
Frame with_byte4(Frame f, std::uint8_t value) {
  (*f.parameter_sets)[4] = value;
  return f;
}

const std::vector<Frame>& stream() {
  static const auto frames = dovrin::testing::encode_frames(320, 180, 12, dovrin::testing::moving_bar(), {6});
  return frames;
}
const std::vector<Frame>& other_size() {
  static const auto frames = dovrin::testing::encode_frames(160, 96, 2, dovrin::testing::moving_bar());
  return frames;
}

TEST(NativeVideo, FramesFollowTheDecoderStateMachine) {
  ASSERT_GE(stream().size(), 8u);
  ASSERT_TRUE(stream()[0].key && stream()[6].key && !stream()[1].key && stream()[0].parameter_sets);
  ASSERT_NE(*other_size()[0].parameter_sets, *stream()[0].parameter_sets);
  const Frame& key = stream()[0];
  const Frame& delta = stream()[1];
  struct Step {
    Frame frame;
    std::optional<bool> answer;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int sessions_built;  // "decoder ready" records
  };
  const std::vector<Case> cases{
      {"deltas and a bare key frame wait for a key frame with a record",
       {{delta, false}, {without_description(key), false}, {key, true}, {delta, true}},
       1},
      {"the same record keeps the session, another one replaces it",
       {{key, true}, {delta, true}, {key, true}, {other_size()[0], true}, {key, true}},
       3},
      {"a bare key frame goes on with the running session", {{key, true}, {without_description(stream()[6]), true}}, 1},
      {"an empty access unit waits for the next key frame",
       {{key, true},
        {emptied(delta), false},
        {stream()[2], false},
        {without_description(stream()[6]), true},
        {stream()[7], true}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::CaptureSink logs;
    Rig rig;
    rig.run([&](Rig& r) {
      EXPECT_EQ(r.push(7, key), std::nullopt) << "no tile yet";
      r.layout(kPlace7);
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(r.push(7, c.steps[i].frame), c.steps[i].answer) << "step " << i;
        r.native().wait_idle("main");
      }
      EXPECT_EQ(r.push(8, key), std::nullopt) << "another user";
      EXPECT_EQ(r.push(7, key, "compact"), std::nullopt) << "another window";
    });
    EXPECT_EQ(logs.with_message("native video: decoder ready").size(), static_cast<std::size_t>(c.sessions_built));
  }
}

TEST(NativeVideo, AFirstPictureShowsInTheTileAndIsAnnouncedOnce) {
  const auto red = dovrin::testing::encode_frames(320, 180, 3, dovrin::testing::solid(200, 40, 30));
  ASSERT_EQ(red.size(), 3u);
  Rig rig;
  rig.run([&](Rig& r) {
    r.layout(R"({"bg":[0,0,1]})");
    EXPECT_TRUE(r.pixel(10, 10).near({0, 0, 255}, 0)) << r.pixel(10, 10);
    r.layout(kPlace7);
    EXPECT_TRUE(r.pixel(260, 190).near({0, 0, 0}, 0)) << "a tile is black before its first picture";
    for (const Frame& f : red) {
      EXPECT_EQ(r.push(7, f), true);
      r.drain();
    }
    EXPECT_TRUE(r.pixel(260, 190).near({200, 40, 30})) << r.pixel(260, 190);
    EXPECT_TRUE(r.pixel(101, 101).near({200, 40, 30})) << r.pixel(101, 101);
    EXPECT_TRUE(r.pixel(99, 99).near({0, 0, 255}, 0)) << "outside the tile: the page's background";
    EXPECT_EQ(r.notes(), std::vector<std::string>{R"(main {"user":7,"shown":true})"});

    // Only the fit changes: the picture stays and nothing is announced.
    r.layout(R"({"place":[[7,[100,100,320,180],[100,100,320,180],0,"contain",false,0]]})");
    EXPECT_TRUE(r.pixel(260, 190).near({200, 40, 30}));
    // Removed and placed again: black until a picture comes, then announced again.
    r.layout(R"({"remove":[7]})");
    EXPECT_TRUE(r.pixel(260, 190).near({0, 0, 255}, 0));
    EXPECT_EQ(r.push(7, red[1]), std::nullopt);
    r.layout(kPlace7);
    EXPECT_TRUE(r.pixel(260, 190).near({0, 0, 0}, 0));
    EXPECT_EQ(r.push(7, red[0]), true);
    r.drain();
    EXPECT_TRUE(r.pixel(260, 190).near({200, 40, 30}));
    EXPECT_EQ(r.notes().size(), 2u);
  });
}

// The window's own surfaces carry the pictures once the worker asked for their size, a few of them
// going round rather than one made a frame.
TEST(NativeVideo, PicturesGoRoundInAFewSurfacesTheWindowMade) {
  Rig rig;
  rig.run([&](Rig& r) {
    r.layout(kPlace7);
    for (const Frame& f : stream()) {
      EXPECT_EQ(r.push(7, f), true);
      r.drain();
    }
    std::vector<std::pair<int, int>> made;
    {
      std::lock_guard lock(r.host().mutex);
      made = r.host().made;
    }
    EXPECT_GE(made.size(), 1u);
    EXPECT_LE(made.size(), 3u) << "surfaces are given back and written again";
    for (const auto& size : made) EXPECT_EQ(size, std::make_pair(320, 180));
  });
}

// A window's surface let go on another thread is destroyed on the main thread, where the display is
// used; the worker's own are destroyed where they are let go.
TEST(NativeVideo, WindowSurfacesAreDestroyedOnTheMainThread) {
  static const cairo_user_data_key_t key{};
  struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> destroyed_on;
  };
  auto seen = std::make_shared<Seen>();
  const auto watched = [&](Surface s) {
    cairo_surface_set_user_data(
        s.get(), &key, new std::shared_ptr<Seen>(seen), +[](void* data) {
          auto* holder = static_cast<std::shared_ptr<Seen>*>(data);
          {
            std::lock_guard lock((*holder)->mutex);
            (*holder)->destroyed_on.push_back(std::this_thread::get_id());
          }
          delete holder;
        });
    return s;
  };
  Rig rig;
  std::thread::id main_thread;
  rig.run([&](Rig& r) {
    r.shell().post_and_wait([&] { main_thread = std::this_thread::get_id(); });
    {
      Surface window = watched(Surface::adopt_main(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8)));
      Surface own = watched(Surface::create(8, 8));
    }
    // The window's surface goes in an idle task, which may run after the tasks that settle waits for.
    const auto destroyed = [&] {
      std::lock_guard lock(seen->mutex);
      return seen->destroyed_on.size();
    };
    for (int i = 0; i < 2000 && destroyed() < 2; ++i) {
      r.settle();
      if (destroyed() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(seen->mutex);
    ASSERT_EQ(seen->destroyed_on.size(), 2u);
    EXPECT_EQ(seen->destroyed_on[0], std::this_thread::get_id()) << "the worker's own, at once";
    EXPECT_EQ(seen->destroyed_on[1], main_thread) << "the window's, on the main thread";
  });
}

TEST(NativeVideo, TilesAreCutToClipAndCornersFilledByFitAndStackedByZ) {
  // Left half red, right half blue, 160 x 90.
  const auto halves = dovrin::testing::encode_frames(160, 90, 1, [](int, std::uint8_t* p, int stride, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* px = p + y * stride + x * 4;
        const bool left = x < w / 2;
        px[0] = left ? 30 : 220, px[1] = 30, px[2] = left ? 220 : 30, px[3] = 255;
      }
  });
  ASSERT_EQ(halves.size(), 1u);
  const Rgb red{220, 30, 30}, blue{30, 30, 220}, black{0, 0, 0}, bg{0, 255, 0};
  Rig rig;
  rig.run([&](Rig& r) {
    r.host().scale = 2;  // device pixels per CSS pixel
    r.layout(R"({"bg":[0,1,0],"place":[
      {"user":1,"rect":{"x":10,"y":10,"w":80,"h":45},"clip":{"x":10,"y":10,"w":40,"h":45},"radius":0,"fit":"cover","mirror":false,"z":0},
      {"user":2,"rect":{"x":100,"y":10,"w":80,"h":45},"clip":{"x":100,"y":10,"w":80,"h":45},"radius":0,"fit":"cover","mirror":true,"z":0},
      {"user":3,"rect":{"x":10,"y":70,"w":80,"h":80},"clip":{"x":10,"y":70,"w":80,"h":80},"radius":0,"fit":"contain","mirror":false,"z":0},
      {"user":4,"rect":{"x":100,"y":70,"w":80,"h":80},"clip":{"x":100,"y":70,"w":80,"h":80},"radius":20,"fit":"cover","mirror":false,"z":0},
      {"user":5,"rect":{"x":200,"y":10,"w":40,"h":40},"clip":{"x":200,"y":10,"w":40,"h":40},"radius":0,"fit":"cover","mirror":false,"z":2},
      {"user":6,"rect":{"x":220,"y":10,"w":40,"h":40},"clip":{"x":220,"y":10,"w":40,"h":40},"radius":0,"fit":"cover","mirror":false,"z":1},
      {"user":8,"rect":{"x":10,"y":160,"w":-5,"h":40},"clip":{"x":10,"y":160,"w":80,"h":40},"radius":0,"fit":"cover","mirror":false,"z":0}]})");
    for (std::uint32_t user : {1u, 2u, 3u, 4u, 5u, 6u, 8u}) EXPECT_EQ(r.push(user, halves[0]), true);
    for (int i = 0; i < 2; ++i) r.drain();
    const auto at = [&](double x, double y) {
      return r.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2), "main", 640, 440);
    };
    struct Probe {
      const char* what;
      double x, y;
      Rgb want;
    };
    const std::vector<Probe> probes{
        {"inside the clip", 20, 30, red},
        {"cut by the clip", 70, 30, bg},
        {"mirrored: left side shows the right half", 110, 30, blue},
        {"mirrored: right side shows the left half", 170, 30, red},
        {"contain: bar above the picture", 50, 75, black},
        {"contain: picture in the middle", 20, 110, red},
        {"rounded corner", 101, 71, bg},
        {"inside the rounded box", 110, 110, red},
        {"z 2 in front of z 1 where they overlap", 235, 30, blue},
        {"z 1 where it lies alone", 255, 30, blue},
        {"negative width draws nothing", 30, 180, bg},
    };
    for (const auto& p : probes) EXPECT_TRUE(at(p.x, p.y).near(p.want, 12)) << p.what << ": " << at(p.x, p.y);
  });
}

TEST(NativeVideo, ABadRecordFallsBackToThePage) {
  log::CaptureSink logs;
  Rig rig;
  rig.run([&](Rig& r) {
    r.layout(kPlace7);
    EXPECT_EQ(r.push(7, with_byte4(stream()[0], 0xFD)), false);
    r.settle();
    EXPECT_EQ(r.push(7, stream()[0]), std::nullopt) << "later frames go to the page";
    EXPECT_EQ(r.notes(), std::vector<std::string>{R"(main {"user":7,"shown":false})"});
    EXPECT_TRUE(r.pixel(260, 190).near({0, 0, 0}, 0)) << "the tile is gone; the background shows";
    r.layout(R"({"bg":[1,1,1]})");
    EXPECT_TRUE(r.pixel(260, 190).near({255, 255, 255}, 0)) << r.pixel(260, 190);
  });
  const auto warned = logs.with_message("native video: bad avcC; falling back to WebCodecs");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].target, "dovrin_desktop::native_video::gtk");
}

TEST(NativeVideo, AFallBackRacingANewPlaceLeavesTheNewDecoderAndTile) {
  Rig rig;
  rig.run([&](Rig& r) {
    r.layout(kPlace7);
    // While the failing push is between its decoder and the table, the page replaces the tile.
    r.native().set_before_fall_back([&] {
      r.layout(std::string(R"({"remove":[7]})"));
      r.layout(kPlace7);
    });
    EXPECT_EQ(r.push(7, with_byte4(stream()[0], 0xFD)), false);
    r.native().set_before_fall_back(nullptr);
    r.settle();
    EXPECT_TRUE(r.notes().empty()) << "the new tile was not given up";
    EXPECT_EQ(r.push(7, stream()[0]), true) << "the new decoder is in place";
    r.drain();
    EXPECT_EQ(r.notes(), std::vector<std::string>{R"(main {"user":7,"shown":true})"});
  });
}

TEST(NativeVideo, RemovalsResetsAndDestroyedWindows) {
  log::CaptureSink logs;
  Rig rig;
  rig.run([&](Rig& r) {
    r.layout(kPlace7);
    r.layout(kPlace7, "compact");
    r.layout(R"({"remove":[5]})");  // no tile: nothing else changes
    EXPECT_EQ(r.push(7, stream()[0]), true);
    r.drain();
    // A page that subscribes again loses its window's tiles at once; the other window keeps its own.
    r.native().reset("main");
    EXPECT_EQ(r.push(7, stream()[0]), std::nullopt);
    r.settle();
    EXPECT_TRUE(r.pixel(260, 190).near({0, 0, 0}, 0));
    EXPECT_EQ(r.push(7, stream()[0], "compact"), true);
    r.drain("compact");
    r.native().destroyed("compact");
    EXPECT_EQ(r.push(7, stream()[0], "compact"), std::nullopt);
    r.settle();
    EXPECT_TRUE(r.pixel(10, 10, "compact").near({255, 0, 255}, 0)) << "the window draws nothing more";
    // A layout for a window without a host area is dropped, and so are its frames.
    r.layout(kPlace7, "bare");
    EXPECT_EQ(r.push(7, stream()[0], "bare"), std::nullopt);
    r.layout(kPlace7, "gone");  // no such window: dropped without a word
  });
  EXPECT_EQ(logs.with_message("native video: the webview has no overlay").size(), 1u);
}

// The host area hears when its first tile comes and its last one goes (the web view over it composites
// only meanwhile), and nothing in between.
TEST(NativeVideo, TheHostKnowsWhileAnyTileLiesOnIt) {
  Rig rig;
  rig.run([&](Rig& r) {
    const auto shown = [&](const std::string& label) {
      std::lock_guard lock(r.host().mutex);
      return r.host().shown[label];
    };
    r.layout(kPlace7);
    r.layout(R"({"place":[{"user":8,"rect":{"x":0,"y":0,"w":80,"h":60},"clip":{"x":0,"y":0,"w":80,"h":60},)"
             R"("radius":0,"fit":"cover","mirror":false,"z":0}]})");
    r.layout(R"({"remove":[7]})");
    EXPECT_EQ(shown("main"), std::vector<bool>({true}));
    r.layout(R"({"remove":[8]})");
    EXPECT_EQ(shown("main"), std::vector<bool>({true, false}));
    r.layout(kPlace7, "compact");
    r.native().reset("compact");
    r.settle();
    EXPECT_EQ(shown("compact"), std::vector<bool>({true, false}));
    r.layout(kPlace7, "compact");
    r.native().destroyed("compact");
    r.settle();
    EXPECT_EQ(shown("compact"), std::vector<bool>({true, false, true, false}));
  });
}

using dovrin::testing::maps_library;

// The codec libraries are loaded by the first decoder, not with the program: a process that draws no
// tile never maps them (checked where the test is the first its process runs, as under ctest).
TEST(NativeVideoSession, TheCodecLibrariesAreLoadedByTheFirstDecoder) {
  const auto frames = dovrin::testing::encode_frames(160, 96, 2, dovrin::testing::moving_bar(), {});
  ASSERT_FALSE(frames.empty());
  if (dovrin::testing::first_test_of_process()) {
    EXPECT_FALSE(maps_library("libavcodec.so"));
    EXPECT_FALSE(maps_library("libswscale.so"));
  }
  auto pending = std::make_shared<Pending>();
  pending->set_target({160, 96, Fit::Cover});
  auto session = Session::open(*frames[0].parameter_sets, pending, [] {});
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(maps_library("libavcodec.so"));
  EXPECT_TRUE(maps_library("libswscale.so"));
  ASSERT_TRUE((*session)->submit(frames[0].data, 0));
  (*session)->wait_idle();
  EXPECT_FALSE(pending->failed);
  EXPECT_TRUE(pending->take());
}

TEST(NativeVideoSession, CorruptedAccessUnitsFailUntilTheNextKeyFrame) {
  const auto frames = dovrin::testing::encode_frames(320, 180, 20, dovrin::testing::moving_bar(), {10});
  ASSERT_GE(frames.size(), 16u);
  ASSERT_TRUE(frames[10].key);
  auto pending = std::make_shared<Pending>();
  pending->set_target({320, 180, Fit::Cover});
  int wakes = 0;
  auto session = Session::open(*frames[0].parameter_sets, pending, [&] { ++wakes; });
  ASSERT_TRUE(session) << session.error();
  auto feed = [&](std::vector<std::uint8_t> unit) {
    ASSERT_TRUE((*session)->submit(std::move(unit), 0));
    (*session)->wait_idle();
  };
  feed(frames[0].data);
  EXPECT_FALSE(pending->failed);
  ASSERT_TRUE(pending->take());
  // Damaged in many ways: bytes flipped inside the slice, cut short, a NAL length beyond the end,
  // nothing but noise.
  std::vector<std::vector<std::uint8_t>> damaged;
  for (int i = 1; i < 6; ++i) {
    auto flipped = frames[i].data;
    for (std::size_t at = 8; at < flipped.size(); at += 7) flipped[at] ^= 0x5A;
    damaged.push_back(flipped);
    damaged.emplace_back(frames[i].data.begin(), frames[i].data.begin() + static_cast<long>(frames[i].data.size() / 2));
    auto long_length = frames[i].data;
    long_length[0] = 0x7F;
    damaged.push_back(long_length);
  }
  std::vector<std::uint8_t> noise(4000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
  damaged.push_back(noise);
  for (auto& unit : damaged) feed(unit);
  EXPECT_TRUE(pending->failed.exchange(false)) << "decoding errors are reported";
  pending->take();
  feed(frames[10].data);
  for (int i = 11; i < 14; ++i) feed(frames[i].data);
  EXPECT_FALSE(pending->failed) << "clean again from the key frame on";
  auto picture = pending->take();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 320);
  EXPECT_EQ(picture->height(), 180);
}

// Pictures go into the spares the main thread gave back, never into one it still shows; until there
// is a spare of the size, the worker uses a surface of its own and asks for that size.
TEST(NativeVideoSession, PicturesGoIntoSparesGivenBackNeverIntoOneOnScreen) {
  const auto red = dovrin::testing::solid(200, 40, 30), green = dovrin::testing::solid(30, 200, 40);
  const auto frames = dovrin::testing::encode_frames(
      320, 180, 12,
      [&](int i, std::uint8_t* px, int stride, int w, int h) { (i < 4 ? red : green)(i, px, stride, w, h); });
  ASSERT_GE(frames.size(), 12u);
  auto pending = std::make_shared<Pending>();
  pending->set_target({320, 180, Fit::Cover});
  auto session = Session::open(*frames[0].parameter_sets, pending, [] {});
  ASSERT_TRUE(session) << session.error();
  // One unit at a time: the queue holds only a few, and a busy machine's decoder may not have taken
  // any yet.
  auto feed = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      ASSERT_TRUE((*session)->submit(frames[i].data, static_cast<std::uint64_t>(i)));
      (*session)->wait_idle();
    }
  };
  const auto green_at = [](const Surface& s, int x, int y) {
    const std::uint8_t* p = s.data() + y * s.stride() + x * 4;
    return p[1] > 150 && p[2] < 80;  // blue, green, red in memory
  };
  const auto window_surface = [](int w, int h) {
    return Surface::adopt_main(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  };

  feed(0, 1);
  auto own = pending->take();
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->main_bound()) << "no spare yet";
  EXPECT_EQ(pending->take_wanted(), std::make_optional(std::make_pair(320, 180)));
  EXPECT_EQ(pending->take_wanted(), std::nullopt);

  const Surface a = window_surface(320, 180), b = window_surface(320, 180);
  pending->give_back(a);
  pending->give_back(b);
  pending->give_back(window_surface(320, 180));   // beyond the spares kept
  pending->give_back(Surface::create(320, 180));  // the worker's own are not kept
  feed(1, 2);
  auto shown = pending->take();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->get() == a.get() || shown->get() == b.get());
  EXPECT_EQ(pending->take_wanted(), std::nullopt);

  // While it is on screen, red turns green in the other spare (and in the worker's own surfaces,
  // the hand-over being replaced in between).
  feed(2, 8);
  auto next = pending->take();
  ASSERT_TRUE(next);
  EXPECT_TRUE(green_at(*next, 160, 90));
  EXPECT_FALSE(green_at(*shown, 160, 90)) << "the picture on screen was written over";

  // Given back, it is written again; a spare of an old size goes.
  const auto other = pending->take_spare(320, 180);
  ASSERT_TRUE(other);
  cairo_surface_t* const on_screen = shown->get();
  pending->give_back(std::move(*shown));
  pending->give_back(window_surface(160, 90));
  feed(8, 9);
  auto again = pending->take();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), on_screen);
  EXPECT_TRUE(green_at(*again, 160, 90));
  EXPECT_FALSE(pending->take_spare(160, 90)) << "the old size's spare went";
}

TEST(NativeVideoSession, SetUpErrorsAndTheBoundedQueue) {
  auto pending = std::make_shared<Pending>();
  auto bad = Session::open(std::vector<std::uint8_t>{1, 2, 3}, pending, [] {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad avcC");

  // The worker is held inside its first hand-over; the queue then takes three units and refuses a fourth.
  const auto& frames = stream();
  pending->set_target({320, 180, Fit::Cover});
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, released = false;
  auto session = Session::open(*frames[0].parameter_sets, pending, [&] {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*session)->submit(frames[0].data, 1));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  for (std::uint64_t i = 1; i <= Session::kQueueLength; ++i) EXPECT_TRUE((*session)->submit(frames[i].data, i + 1));
  EXPECT_FALSE((*session)->submit(frames[4].data, 5));
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  (*session)->wait_idle();
  EXPECT_FALSE(pending->failed);
  EXPECT_EQ(picture_size(320, 180, {100, 100, Fit::Contain}), std::make_pair(100, 56));
  EXPECT_EQ(picture_size(320, 180, {100, 100, Fit::Cover}), std::make_pair(178, 100));
  EXPECT_EQ(picture_size(320, 180, {0, 100, Fit::Cover}), std::make_pair(0, 0));
  EXPECT_EQ(picture_size(1, 1000, {100000, 100000, Fit::Cover}), std::make_pair(8, 8192));
}

}  // namespace
