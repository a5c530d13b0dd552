// The screen share on a private Xvfb (3024×1964, captured at 1662×1080), as the program encodes it:
//   - capture + conversion per frame: process CPU (and the X server's) per captured picture while the
//     screen changes all the time, at up to 60 pictures a second; also on a 1920×1080 screen, captured
//     at its own size;
//   - % of a core for a 30 fps share of a screen that changes all the time (capture, conversion and
//     encoding);
//   - capture-to-decoded latency: from drawing a change to the decoded picture showing it (libavcodec);
//   - a viewer's key-frame request on a still screen to the repeated key frame.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "client/video/capture/capture.h"
#include "client/video/capture/x11/x11_system.h"
#include "client/video/decode/h264_decoder.h"
#include "client/video/share/screen_share.h"
#include "tests/support/xvfb_server.h"

using namespace dovrin;
using namespace dovrin::video;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// RUSAGE_SELF covers the threads of this process together, so capture and encoding threads count,
// and so does the benchmark's own drawing loop. Xvfb is a separate process and is not in it.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, in seconds (clock ticks).
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself hold spaces or a ')'.
  // Searching for the last ')' and skipping two characters lands on field 3, which is why the loop
  // below counts from 3 and finds utime at 14 and stime at 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Holds the X server for as long as its screen is captured. Members are destroyed in reverse
// order, so the target goes before the server.
struct Screen {
  std::unique_ptr<testing::XvfbServer> x;
  capture::Target target;
};

// A screen of `width` × `height` (3024 × 1964 unless said) with a window on it and the pointer in a
// corner.
std::optional<Screen> screen(benchmark::State& state, int width = 3024, int height = 1964) {
  auto x = testing::XvfbServer::start(width, height);
  if (!x) {
    // The skip is recorded here, so callers just return when they get nullopt.
    state.SkipWithError(x.error().c_str());
    return std::nullopt;
  }
  (*x)->move_pointer(width - 24, height - 14);
  (*x)->fill(0, 0, width, height, 0x2B4F6E);
  (*x)->fill(width / 8, height / 8, width * 5 / 8, height * 3 / 4, 0xFAFAFA);
  auto sys = capture::x11::x11_system((*x)->display());
  auto target = sys->display(sys->main_display());
  if (!target) {
    state.SkipWithError(target.error().message().c_str());
    return std::nullopt;
  }
  return Screen{std::move(*x), std::move(*target)};
}

// On the benchmark's screen (3024 × 1964, scaled to 1662 × 1080) or, with a 1920 × 1080 argument, on a
// screen captured at its own size.
void bm_capture_per_frame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  auto s = screen(state, width, height);
  if (!s) return;
  for (auto _ : state) {
    // Declared before the capture, whose callback holds a reference to it: the capture is then
    // destroyed first. It is atomic because pictures are counted while this thread draws or
    // sleeps.
    std::atomic<int> frames{0};
    auto capture = capture::Capture::start(s->target, 60, [&](auto, MediaTime) { ++frames; });
    if (!capture) return state.SkipWithError(capture.error().message().c_str());
    // Leaves the start-up out: pictures up to here are subtracted through `first`, and the CPU
    // readings begin afterwards.
    std::this_thread::sleep_for(300ms);
    const int first = frames.load();
    const double cpu0 = cpu_seconds(), server0 = process_cpu_seconds(s->x->pid());
    const auto t0 = Clock::now();
    // A fill about every 4 ms is up to 250 changes a second, well above the 60 pictures asked for,
    // so the screen has changed by each capture. The colour alternates and the square moves 7
    // pixels a step, wrapping at half the width.
    for (int i = 0; Clock::now() - t0 < 3s; ++i) {
      s->x->fill(width / 8 + (i * 7) % (width / 2), height / 5, 200, 200, (i & 1) ? 0xE04040 : 0x40E040);
      std::this_thread::sleep_for(4ms);
    }
    const int n = frames.load() - first;
    const double cpu = cpu_seconds() - cpu0, server = process_cpu_seconds(s->x->pid()) - server0;
    state.counters["pictures_per_s"] = n / 3.0;
    // The client figure includes the fill calls above. max(n, 1) avoids a division by zero when no
    // picture came.
    state.counters["client_cpu_ms_per_picture"] = cpu * 1000 / std::max(n, 1);
    state.counters["server_cpu_ms_per_picture"] = server * 1000 / std::max(n, 1);
  }
}

// Collects sent frames with their arrival times. The callback from send() holds `this`, so a Sent
// must stay in place and outlive the share using it; the benchmarks declare it first for that
// reason. `frames` is read and written under the mutex.
struct Sent {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<OutFrame, Clock::time_point>> frames;
  FrameSend send() {
    return [this](OutFrame f) {
      std::lock_guard lock(mutex);
      frames.emplace_back(std::move(f), Clock::now());
      cv.notify_all();
      return true;
    };
  }
};

void bm_share_30fps_core(benchmark::State& state) {
  auto s = screen(state);
  if (!s) return;
  for (auto _ : state) {
    Sent sent;
    auto share = ScreenShare::start(s->target, 30, sent.send());
    if (!share) return state.SkipWithError(share.error().message().c_str());
    std::this_thread::sleep_for(300ms);
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    // Frames sent while the share started are left out of the rate and the byte count.
    std::size_t before = 0;
    {
      std::lock_guard lock(sent.mutex);
      before = sent.frames.size();
    }
    for (int i = 0; Clock::now() - t0 < 5s; ++i) {
      s->x->fill(378 + (i * 7) % 1500, 400, 200, 200, (i & 1) ? 0xE04040 : 0x40E040);
      std::this_thread::sleep_for(10ms);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    // The share is still running, so the frames are read under the lock. Being declared after
    // `share`, the lock is released before the share is destroyed, and a callback waiting for it
    // can finish.
    std::lock_guard lock(sent.mutex);
    std::uint64_t bytes = 0;
    for (std::size_t i = before; i < sent.frames.size(); ++i) bytes += sent.frames[i].first.data.size();
    state.counters["core_percent"] = cpu / wall * 100;
    state.counters["frames_per_s"] = static_cast<double>(sent.frames.size() - before) / wall;
    state.counters["kbit_s"] = static_cast<double>(bytes) * 8 / wall / 1000;
  }
}

void bm_capture_to_decoded(benchmark::State& state) {
  auto s = screen(state);
  if (!s) return;
  for (auto _ : state) {
    std::mutex mutex;
    std::optional<H264Decoder> decoder;
    std::atomic<int> shown_luma{-1};
    std::atomic<Clock::time_point::rep> decoded_at{0};
    auto share = ScreenShare::start(s->target, 30, [&](OutFrame f) {
      std::lock_guard lock(mutex);
      // Frames are skipped until the first parameter sets arrive; later sets replace the decoder
      // with a new one.
      if (f.parameter_sets) decoder = H264Decoder::open(*f.parameter_sets, 4);
      if (!decoder) return true;
      if (const auto picture = decoder->decode(f.data)) {
        // (1000, 1000) on screen is (549, 549) in the picture.
        shown_luma = picture->planes[0][549 * picture->strides[0] + 549];
        decoded_at = Clock::now().time_since_epoch().count();
      }
      return true;
    });
    if (!share) return state.SkipWithError(share.error().message().c_str());
    std::this_thread::sleep_for(500ms);
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
      // Dark comes first because the window under the square is light (0xFAFAFA), so even the
      // first fill is a visible change.
      const bool dark = i % 2 == 0;
      const auto t0 = Clock::now();
      s->x->fill(900, 900, 200, 200, dark ? 0x101010 : 0xF0F0F0);
      while (Clock::now() - t0 < 2s) {
        const int luma = shown_luma.load();
        // Values from 40 to 200 count as neither shade, so a half-changed picture is not taken for
        // the new one.
        if (dark ? luma < 40 : luma > 200) {
          // The end time is the one stored by the callback after decoding, not the moment this
          // loop notices it. Both are steady-clock times since the same epoch. A change not seen
          // within 2 s adds no sample.
          ms.push_back(
              std::chrono::duration<double, std::milli>(Clock::duration(decoded_at.load()) - t0.time_since_epoch())
                  .count());
          break;
        }
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(150ms);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["samples"] = static_cast<double>(ms.size());
  }
}

void bm_still_keyframe_repeat(benchmark::State& state) {
  auto s = screen(state);
  if (!s) return;
  for (auto _ : state) {
    Sent sent;
    auto share = ScreenShare::start(s->target, 30, sent.send());
    if (!share) return state.SkipWithError(share.error().message().c_str());
    std::this_thread::sleep_for(500ms);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
      std::unique_lock lock(sent.mutex);
      const std::size_t before = sent.frames.size();
      const auto t0 = Clock::now();
      // Released before the request so that the callback can take the mutex and store the frame.
      lock.unlock();
      share->request_keyframe();
      lock.lock();
      // The predicate also holds if the frame came before the wait began. The first new frame must
      // be a key frame to count, and its delay runs to its arrival in the callback, not to this
      // thread's wake-up.
      if (sent.cv.wait_for(lock, 2s, [&] { return sent.frames.size() > before; }) && sent.frames[before].first.key)
        ms.push_back(std::chrono::duration<double, std::milli>(sent.frames[before].second - t0).count());
      lock.unlock();
      std::this_thread::sleep_for(130ms);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["samples"] = static_cast<double>(ms.size());
  }
}

}  // namespace

// One iteration, since the body times itself over a fixed span and reports through counters; the
// framework's own time is just the length of the run.
BENCHMARK(bm_capture_per_frame)
    ->Args({3024, 1964})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(bm_share_30fps_core)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_capture_to_decoded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_still_keyframe_repeat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
