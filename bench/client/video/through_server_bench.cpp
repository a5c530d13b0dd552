// Camera video (HD, 30 fps, 10 s) from one session to another through the test server with datagram
// loss on everything (--loss) and, in one case, every 10th video first send dropped (--video-loss
// every:10): frames delivered of those sent, fragments repaired, key-frame and refresh requests,
// restarts at a long-term reference, frames given up, and the send-to-delivery delay of each frame
// (median and 95th percentile; the no-loss case is the baseline the others add to).
// Args: loss in percent, video loss period (0: none).

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/session/voice_session.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/synthetic_camera.h"
#include "tools/testserver/server.h"

namespace {

using namespace dovrin;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// At 33 ms a frame this is 9.9 s of video.
constexpr std::uint32_t kFrames = 300;

// Takes events of `session` until a report satisfies `done` (or 8 s pass).
template <typename F>
bool wait_report(session::VoiceSession& s, F done) {
  // Events that are not video reports are taken from the queue and dropped. Once `done` returns
  // true, later events stay queued for the next caller.
  const auto until = Clock::now() + 8s;
  while (Clock::now() < until) {
    while (auto e = s.try_recv()) {
      if (const auto* r = e->get_if<session::SessionEvent::VideoReport>(); r && r->report && done(*r->report))
        return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The index is truncated: 300 delays at 0.95 give 0.95 × 299 = 284.05, so v[284].
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void through_server(benchmark::State& state) {
  auto pa = testing::PulseDaemon::start();
  auto pb = testing::PulseDaemon::start();
  if (!pa || !pb) {
    state.SkipWithError("no sound server");
    return;
  }
  testserver::ServerConfig config;
  // Percent to a fraction: 5 becomes 0.05.
  config.faults.loss = static_cast<double>(state.range(0)) / 100.0;
  // 10 becomes "every:10"; 0 leaves the config's default in place.
  if (state.range(1) > 0) config.video_loss = *testserver::VideoLoss::parse("every:" + std::to_string(state.range(1)));
  auto server = testserver::TestServer::start(std::move(config));
  if (!server) {
    state.SkipWithError("no test server");
    return;
  }
  // The receiver's sink refers to both the mutex and the map, so they are declared outside the
  // loop and outlive the sessions made in it.
  std::mutex mutex;
  std::map<std::uint64_t, Clock::time_point> arrived;  // by content hash
  const auto make = [&](const std::string& name, const testing::PulseDaemon& pulse, bool sink) {
    session::SessionConfig c;
    c.server = *net::SocketAddr::parse("127.0.0.1:" + std::to_string((*server)->port()));
    c.token = "t";
    c.name = name;
    c.join = 1;
    c.audio.pulse_server = pulse.server();
    if (sink) {
      c.frame_sink = std::make_shared<
          const std::function<bool(std::uint32_t, proto::control::Stream, video::reassemble::Frame &&)>>(
          [&](std::uint32_t, proto::control::Stream, video::reassemble::Frame&& f) {
            std::lock_guard lock(mutex);
            // emplace keeps the first arrival if the same content comes twice.
            arrived.emplace(testing::fnv1a64(f.data), Clock::now());
            return true;
          });
    }
    return session::VoiceSession::start(std::move(c));
  };

  for (auto _ : state) {
    auto sender = make("ann", **pa, false);
    auto receiver = make("bob", **pb, true);
    if (!sender || !receiver) {
      state.SkipWithError("session did not start");
      return;
    }
    const auto ann = sender->welcome().user_id;
    sender->send(session::SessionCmd::CameraOn{proto::control::Quality::Hd});
    // Frames should not start before both ends are ready: first the sender must report its camera
    // sender, then the receiver must list ann's camera. Each wait gives up after 8 s and the run
    // goes on.
    wait_report(*sender, [](const video::VideoReport& r) { return r.camera_sender.has_value(); });
    wait_report(*receiver, [&](const video::VideoReport& r) {
      return std::ranges::any_of(r.cameras, [&](const auto& c) { return c.first == ann; });
    });

    auto handle = sender->sender();
    testing::SyntheticCamera camera;
    std::vector<std::pair<std::uint64_t, Clock::time_point>> sent;
    std::uint32_t keys = 0;
    // Each deadline is counted from the previous deadline, not from the current time, so the work
    // done per frame does not stretch the 33 ms pace.
    auto next = Clock::now();
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      // Emptied before the next picture is made, so that a key-frame request already waiting takes
      // effect on that picture.
      while (auto e = sender->try_recv()) {
        if (e->get_if<session::SessionEvent::CameraKeyframe>()) camera.request_key();
      }
      auto f = camera.next(*handle->ltr());
      keys += f.key;
      // Hash and time are taken before the frame is moved away in the next call. The hash is what
      // pairs it with its arrival later.
      sent.emplace_back(testing::fnv1a64(f.data), Clock::now());
      handle->send_camera_frame(std::move(f));
      next += 33ms;
      std::this_thread::sleep_until(next);
    }
    video::ReassemblyStats stats;
    // The predicate never accepts, so this lasts the full 8 s, leaving time for late repairs, and
    // `stats` ends with the last report that lists ann.
    wait_report(*receiver, [&](const video::VideoReport& r) {
      for (const auto& [user, s] : r.cameras) {
        if (user == ann) stats = s;
      }
      return false;  // take reports for the whole settling time
    });
    std::vector<double> delays_ms;
    {
      // The receiver is still running and its sink may yet write to the map.
      std::lock_guard lock(mutex);
      for (const auto& [hash, at] : sent) {
        // A frame that never arrived has no entry and adds no delay, so the percentiles describe
        // delivered frames alone. Both sessions run in this process, so the two times come from
        // one clock.
        if (const auto it = arrived.find(hash); it != arrived.end()) {
          delays_ms.push_back(std::chrono::duration<double, std::milli>(it->second - at).count());
        }
      }
    }
    state.counters["sent"] = kFrames;
    state.counters["delivered"] = static_cast<double>(delays_ms.size());
    state.counters["repaired"] = static_cast<double>(stats.repaired);
    state.counters["nacked"] = static_cast<double>(stats.nacked);
    state.counters["given_up"] = static_cast<double>(stats.discarded);
    state.counters["requests"] = static_cast<double>(stats.requests);
    state.counters["ltr_restarts"] = static_cast<double>(stats.ltr_recoveries);
    state.counters["key_frames"] = keys;
    state.counters["delay_p50_ms"] = percentile(delays_ms, 0.5);
    state.counters["delay_p95_ms"] = percentile(delays_ms, 0.95);
    session::VoiceSession::shutdown(std::move(*receiver));
    session::VoiceSession::shutdown(std::move(*sender));
  }
}

}  // namespace

// Each case starts its own server and takes about 18 s: 9.9 s of sending and 8 s of settling, plus
// the start-up.
BENCHMARK(through_server)
    ->ArgNames({"loss_pct", "video_every"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({0, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
