// Camera streams drawn by the shell under the page in a real GTK window (under Xvfb, started for itself
// with a session bus when it has no display): 720p and 1080p H.264 from OpenH264 at 30 fps into one
// native tile of the stream's size. Per frame: the time from the video thread's push to the end of the
// drawing that shows its picture (decode, convert and draw; median, p95), and the main thread's time per
// shown picture (the show step and the drawing of the tile). Then what a user waits for beyond that: the
// end of the window's frame that drew the picture (the page drawn over the tile, the frame handed to the
// X server) and the server having drawn it, with the main thread's CPU in between. Beside it, the same
// frames through bare libavcodec decoding in the same run, back to back and at 30 fps, and the ratios.
// The bare decodes and the tile's stream take turns in several rounds: the ratios are of the medians
// over the rounds, each round's median shown, since a baseline taken once moves with the host's load.
// Last, the CPU of the web processes over 6 s of 720p with the page transparent and with it opaque.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "bench/support/page_shell.h"
#include "bench/support/process_cpu.h"
#include "client/video/decode/h264_decoder.h"
#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "desktop/native_video/gtk_host.h"
#include "desktop/native_video/native_video.h"
#include "desktop/shell/shell.h"
#include "runtime/thread.h"

using namespace dovrin;
using namespace dovrin::desktop;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Frame = dovrin::video::reassemble::Frame;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Turns of bare decoding (back to back, paced) and the tile's stream per size.
constexpr int kRounds = 5;

struct Stats {
  double median = 0;
  double p95 = 0;
  std::size_t count = 0;
};
Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.size()};
}

// A camera-like picture: a grey ramp with a moving bar and some texture.
std::vector<Frame> encode(int width, int height, int count, std::uint32_t bitrate) {
  std::vector<Frame> frames;
  auto encoder =
      dovrin::video::Encoder::with_ltr(dovrin::video::encode::openh264_backend(dovrin::video::encode::Usage::Camera),
                                       width, height, 30, bitrate, nullptr, [&](dovrin::video::EncodedFrame f) {
                                         Frame frame;
                                         frame.data = std::move(f.data);
                                         frame.parameter_sets = std::move(f.parameter_sets);
                                         frame.key = f.key;
                                         frame.ts = f.ts;
                                         frames.push_back(std::move(frame));
                                       });
  if (!encoder) return frames;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int i = 0; i < count; ++i) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        const bool bar = ((x + i * 12) % width) < width / 10;
        const auto v = static_cast<std::uint8_t>(bar ? 230 : (x * 150 / width + y * 60 / height + ((x ^ y) & 15)));
        p[0] = v, p[1] = static_cast<std::uint8_t>(v / 2 + 40), p[2] = static_cast<std::uint8_t>(255 - v), p[3] = 255;
      }
    (void)encoder->encode(dovrin::video::Picture::bgrx(pixels.data(), width * 4, width, height), {i * 3000, 90000});
  }
  return frames;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double process_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// What the main thread did for the tile: drawings and show steps, with their times.
struct Timeline {
  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point pushed{};
  bool awaiting = false;  // a show step ran; the next drawing shows its picture
  std::vector<double> latency;
  std::vector<double> main_thread;
  std::vector<double> to_show;    // push to the start of the show step that took its picture
  std::vector<double> to_paint;   // push to the start of the drawing that showed it
  std::vector<double> to_frame;   // push to the end of the window's frame that drew it (the page over it too)
  std::vector<double> to_server;  // push to the X server having done that frame's drawing
  bool drawn_in_frame = false;    // the frame being painted drew a new picture
  std::vector<double> rest_wall;  // the end of the tile's drawing to the frame's end
  std::vector<double> rest_cpu;   // the main thread's CPU in that time
  Clock::time_point drawn_pushed{};
  Clock::time_point drawn_end{};
  double drawn_end_cpu = 0;
  double show_ms = 0;  // the last show step's time, added to its drawing's
  double show_at = 0;  // when it started, after the push
};

// The GTK host area with its drawing timed.
class TimedHost final : public native_video::HostArea {
 public:
  TimedHost(std::unique_ptr<native_video::HostArea> inner, std::shared_ptr<Timeline> timeline)
      : inner_(std::move(inner)), timeline_(std::move(timeline)) {}
  double scale() const override { return inner_->scale(); }
  int scale_factor() const override { return inner_->scale_factor(); }
  void redraw(double x, double y, double w, double h) override { inner_->redraw(x, y, w, h); }
  void set_tiles_shown(bool shown) override { inner_->set_tiles_shown(shown); }
  native_video::Surface make_picture(int width, int height) override { return inner_->make_picture(width, height); }
  void set_painter(std::function<void(cairo_t*)> painter) override {
    if (!painter) return inner_->set_painter(nullptr);
    inner_->set_painter([painter = std::move(painter), timeline = timeline_](cairo_t* cr) {
      const auto start = Clock::now();
      painter(cr);
      const auto end = Clock::now();
      std::lock_guard lock(timeline->mutex);
      if (!timeline->awaiting) return;
      timeline->awaiting = false;
      timeline->latency.push_back(ms(end - timeline->pushed));
      timeline->to_show.push_back(timeline->show_at);
      timeline->to_paint.push_back(ms(start - timeline->pushed));
      timeline->main_thread.push_back(timeline->show_ms + ms(end - start));
      timeline->drawn_in_frame = true;
      timeline->drawn_pushed = timeline->pushed;
      timeline->drawn_end = end;
      timeline->drawn_end_cpu = thread_cpu_ms();
    });
  }

 private:
  std::unique_ptr<native_video::HostArea> inner_;
  std::shared_ptr<Timeline> timeline_;
};

// The GTK shell with the tasks that other threads post (the show steps) timed.
class TimedShell final : public WindowShell {
 public:
  TimedShell(shell::Shell& inner, std::shared_ptr<Timeline> timeline) : inner_(inner), timeline_(std::move(timeline)) {}
  bool post(MainTask task) override {
    return inner_.post([task = std::move(task), timeline = timeline_]() mutable {
      const auto start = Clock::now();
      task();
      std::lock_guard lock(timeline->mutex);
      timeline->show_ms = ms(Clock::now() - start);
      timeline->show_at = ms(start - timeline->pushed);
      timeline->awaiting = true;
    });
  }
  bool post_and_wait(MainTask task) override { return inner_.post_and_wait(std::move(task)); }
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    return inner_.emit(event, std::move(payload));
  }
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           std::string payload) override {
    return inner_.emit_to(label, event, std::move(payload));
  }
  bool has_window(std::string_view label) override { return inner_.has_window(label); }
  std::vector<std::string> window_labels() override { return inner_.window_labels(); }
  void set_title(std::string_view label, const std::string& title) override { inner_.set_title(label, title); }
  void set_keep_above(std::string_view label) override { inner_.set_keep_above(label); }
  int run(MainTask on_ready, MainTask on_exit) override { return inner_.run(std::move(on_ready), std::move(on_exit)); }
  void quit(int status) override { inner_.quit(status); }

 private:
  shell::Shell& inner_;
  std::shared_ptr<Timeline> timeline_;
};

// The end of the window's frame that drew a new picture: the frame clock's after-paint, once the web
// view has been drawn over the tile and the frame handed to the X server; then the server's own
// drawing of it (a round trip that returns once the server has done all asked before).
struct FrameEnd {
  std::shared_ptr<Timeline> timeline;
  static void after_paint(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<FrameEnd*>(data);
    auto& t = *self->timeline;
    Clock::time_point pushed;
    {
      std::lock_guard lock(t.mutex);
      if (!t.drawn_in_frame) return;
      t.drawn_in_frame = false;
      pushed = t.drawn_pushed;
      const auto now = Clock::now();
      t.to_frame.push_back(ms(now - pushed));
      t.rest_wall.push_back(ms(now - t.drawn_end));
      t.rest_cpu.push_back(thread_cpu_ms() - t.drawn_end_cpu);
    }
    gdk_display_sync(gdk_display_get_default());
    std::lock_guard lock(t.mutex);
    t.to_server.push_back(ms(Clock::now() - pushed));
    t.changed.notify_all();
  }
};

struct Bench {
  shell::Shell& shell;
  std::shared_ptr<Timeline> timeline;
  native_video::NativeVideo& native;

  void place(int width, int height) {
    native_video::Layout layout;
    layout.remove = {1};
    native_video::Place p;
    p.user = 1;
    p.rect = p.clip = {0, 0, static_cast<double>(width), static_cast<double>(height)};
    layout.place = {p};
    (void)native.layout("main", std::move(layout));
    shell.post_and_wait([] {});
  }

  // Pushes the frames at 30 fps and waits for each one's drawing (at most until the next slot).
  void stream(const std::vector<Frame>& frames) {
    auto next = Clock::now();
    for (const Frame& f : frames) {
      Frame copy = f;
      {
        std::lock_guard lock(timeline->mutex);
        timeline->pushed = Clock::now();
        timeline->awaiting = false;
      }
      const std::size_t before = count();
      (void)native.frame("main", 1, copy);
      next += 33333us;
      std::unique_lock lock(timeline->mutex);
      timeline->changed.wait_until(lock, next, [&] { return timeline->to_server.size() > before; });
      lock.unlock();
      std::this_thread::sleep_until(next);
    }
  }
  std::size_t count() {
    std::lock_guard lock(timeline->mutex);
    return timeline->to_server.size();
  }

  void size(const char* name, int width, int height, std::uint32_t bitrate) {
    const auto frames = encode(width, height, 150, bitrate);
    // Bare libavcodec with as many slice threads as the native decoder: back to back, then at the
    // stream's own pace, where every picture starts with the caches others have used meanwhile, as
    // each one does on the tile's path.
    const auto bare_decode = [&](bool paced) {
      std::vector<double> times;
      auto decoder = dovrin::video::H264Decoder::open(
          *frames.at(0).parameter_sets, static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
      auto next = Clock::now();
      for (const Frame& f : frames) {
        const auto start = Clock::now();
        (void)decoder->decode(f.data);
        times.push_back(ms(Clock::now() - start));
        if (!paced) continue;
        next += 33333us;
        std::this_thread::sleep_until(next);
      }
      return times;
    };
    place(width, height);
    {
      std::lock_guard lock(timeline->mutex);
      timeline->latency.clear();
      timeline->main_thread.clear();
      timeline->to_show.clear();
      timeline->to_paint.clear();
      timeline->to_frame.clear();
      timeline->to_server.clear();
      timeline->rest_wall.clear();
      timeline->rest_cpu.clear();
    }
    std::vector<double> bare, bare_paced, bare_rounds, paced_rounds, tile_rounds;
    for (int round = 0; round < kRounds; ++round) {
      const auto b2b = bare_decode(false), paced = bare_decode(true);
      bare.insert(bare.end(), b2b.begin(), b2b.end());
      bare_paced.insert(bare_paced.end(), paced.begin(), paced.end());
      bare_rounds.push_back(stats(b2b).median);
      paced_rounds.push_back(stats(paced).median);
      const std::size_t before = [&] {
        std::lock_guard lock(timeline->mutex);
        return timeline->latency.size();
      }();
      stream(frames);
      std::lock_guard lock(timeline->mutex);
      tile_rounds.push_back(stats(std::vector<double>(timeline->latency.begin() + static_cast<std::ptrdiff_t>(before),
                                                      timeline->latency.end()))
                                .median);
    }
    std::vector<double> latency, main_thread, to_show, to_paint, to_frame, to_server, rest_wall, rest_cpu;
    {
      std::lock_guard lock(timeline->mutex);
      latency = timeline->latency;
      main_thread = timeline->main_thread;
      to_show = timeline->to_show;
      to_paint = timeline->to_paint;
      to_frame = timeline->to_frame;
      to_server = timeline->to_server;
      rest_wall = timeline->rest_wall;
      rest_cpu = timeline->rest_cpu;
    }
    const Stats b = stats(bare), bp = stats(bare_paced), n = stats(latency), m = stats(main_thread), s = stats(to_show),
                d = stats(to_paint), f = stats(to_frame), x = stats(to_server), rw = stats(rest_wall),
                rc = stats(rest_cpu);
    std::printf("%-6s bare libavcodec decode        median %6.2f ms  p95 %6.2f ms  (%zu frames)\n", name, b.median,
                b.p95, b.count);
    std::printf("%-6s bare decode at 30 fps         median %6.2f ms  p95 %6.2f ms\n", name, bp.median, bp.p95);
    std::printf("%-6s decode+convert+draw (tile)    median %6.2f ms  p95 %6.2f ms  (%zu of %zu shown)\n", name,
                n.median, n.p95, n.count, frames.size() * kRounds);
    std::printf("%-6s main thread per shown picture median %6.2f ms  p95 %6.2f ms\n", name, m.median, m.p95);
    std::printf("%-6s push to show step             median %6.2f ms; to its drawing median %6.2f ms\n", name, s.median,
                d.median);
    std::printf(
        "%-6s to the frame's end            median %6.2f ms  p95 %6.2f ms; drawn by the server median %6.2f ms  p95 "
        "%6.2f ms\n",
        name, f.median, f.p95, x.median, x.p95);
    std::printf("%-6s tile drawn to the frame's end median %6.2f ms, of it the main thread's CPU median %6.2f ms\n",
                name, rw.median, rc.median);
    const auto listed = [](const std::vector<double>& v) {
      std::string out;
      for (const double x : v) out += fmt::format("{}{:.2f}", out.empty() ? "" : " ", x);
      return out;
    };
    std::printf("%-6s medians of %d rounds: bare %s, paced %s, tile %s ms\n", name, kRounds,
                listed(bare_rounds).c_str(), listed(paced_rounds).c_str(), listed(tile_rounds).c_str());
    const double rb = stats(bare_rounds).median, rp = stats(paced_rounds).median, rt = stats(tile_rounds).median;
    std::printf("%-6s native / bare (median of the rounds' medians) %.2f; against the bare decode at 30 fps %.2f\n",
                name, rb > 0 ? rt / rb : 0.0, rp > 0 ? rt / rp : 0.0);
    std::printf("%-6s drawn by the server / bare median ratio %.2f; against the bare decode at 30 fps %.2f\n", name,
                b.median > 0 ? x.median / b.median : 0.0, bp.median > 0 ? x.median / bp.median : 0.0);
    std::fflush(stdout);
  }

  void web_cpu(const std::vector<Frame>& frames, bool transparent) {
    shell.post_and_wait([&] {
      (void)shell.evaluate(
          "main", fmt::format("document.body.style.background = '{}'", transparent ? "transparent" : "#204080"));
    });
    std::this_thread::sleep_for(1s);
    const double tree0 = bench::tree_cpu_seconds(), self0 = process_cpu_seconds();
    for (int round = 0; round < 2; ++round) stream(std::vector<Frame>(frames.begin() + 1, frames.end()));
    const double tree = bench::tree_cpu_seconds() - tree0, self = process_cpu_seconds() - self0;
    std::printf("720p   page %-11s  web processes %.3f s CPU in %.0f s, shell process %.3f s\n",
                transparent ? "transparent" : "opaque", tree - self, frames.size() * 2 / 30.0, self);
    std::fflush(stdout);
  }

  void run() {
    std::this_thread::sleep_for(2s);  // the web process settles after loading
    size("720p", 1280, 720, 2'500'000);
    size("1080p", 1920, 1080, 4'000'000);
    const auto frames = encode(1280, 720, 90, 2'500'000);
    place(1280, 720);
    Frame key = frames.at(0);
    (void)native.frame("main", 1, key);
    web_cpu(frames, true);
    web_cpu(frames, false);
    shell.quit(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = bench::rerun_under_display(argc, argv)) return *status;
  auto options =
      bench::page_options("org.dovrin.nativevideobench", DOVRIN_NATIVEBENCH_PAGE_DIR, "tile.html", {"tile.html"});
  options.windows.at(0).width = 1920;
  options.windows.at(0).height = 1080;
  shell::Shell shell(std::move(options));
  auto timeline = std::make_shared<Timeline>();
  TimedShell timed(shell, timeline);
  auto gtk = native_video::gtk_host_finder(shell);
  native_video::NativeVideo native(
      timed,
      [gtk, timeline](std::string_view label, native_video::NoHost& why) -> std::unique_ptr<native_video::HostArea> {
        auto host = gtk(label, why);
        return host ? std::make_unique<TimedHost>(std::move(host), timeline) : nullptr;
      });
  Bench bench{shell, timeline, native};
  FrameEnd frame_end{timeline};
  rt::NamedThread video;
  const int status = shell.run(
      [&] {
        if (auto widgets = shell.native_widgets("main"); widgets && widgets->host)
          g_signal_connect(gtk_widget_get_frame_clock(widgets->host), "after-paint", G_CALLBACK(&FrameEnd::after_paint),
                           &frame_end);
        video = rt::spawn_named("bench-video", [&] { bench.run(); });
      },
      nullptr);
  video.join();
  return status;
}
