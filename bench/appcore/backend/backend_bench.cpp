// BM_CoreThread: every Backend::run and Backend::poll on the calling (core) thread while 4 uploads and
//   4 downloads of 25 MB run, with a share teardown (its drop takes 200 ms) during them and a reconnect
//   after them; worst and p99 in microseconds. Goal: both under 1 ms.
// BM_Throughput: 25 MB up and down through the backend's jobs and through the bare transfer client on
//   the same server (the bare download into a file, like the job's), best of 5 rounds each; MB/s each and
//   the jobs' share of the bare figure. Goal: ratio >= 0.9.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "appcore/backend/backend.h"
#include "client/audio/devices/fake_backend.h"
#include "client/net/transfer_sink.h"
#include "runtime/log.h"
#include "tools/testserver/server.h"

namespace {

using namespace dovrin;
using namespace dovrin::appcore;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFile = 25'000'000;

std::shared_ptr<audio::FakeDeviceLayer> fake_layer() {
  auto layer = std::make_shared<audio::FakeDeviceLayer>();
  layer->add({"Mic", "mic", audio::StreamConfig{48000, 1}, std::nullopt, {}, {}});
  layer->add({"Spk", "spk", std::nullopt, audio::StreamConfig{48000, 2}, {}, {}});
  layer->set_default(audio::Direction::Input, "Mic");
  layer->set_default(audio::Direction::Output, "Spk");
  return layer;
}

class SlowShare final : public screen::Share {
 public:
  ~SlowShare() override { std::this_thread::sleep_for(200ms); }
  std::optional<std::optional<std::string>> ended() const override { return std::nullopt; }
  void request_keyframe() override {}
};

struct Rig {
  std::unique_ptr<testserver::TestServer> server;
  std::filesystem::path root;
  std::unique_ptr<Backend> backend;
  AppState state;
  std::vector<double> micros;  // every run and poll on this thread
  double worst_run = 0;
  double worst_poll = 0;

  Rig() {
    server = std::move(*testserver::TestServer::start({}));
    root = std::filesystem::temp_directory_path() / ("dovrin-backend-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    BackendSetup setup;
    setup.audio.layer = fake_layer();
    setup.audio.echo = [](std::shared_ptr<audio::DeviceLayer>) -> std::unique_ptr<audio::AudioBackend> {
      return nullptr;
    };
    setup.downloads_dir = std::optional(root / "Downloads");
    setup.cache_dir = std::optional(root / "cache");
    setup.pick = [](std::function<void(screen::PickOutcome)> done) { done(screen::Target{}); };
    setup.start_share = [](screen::Target, std::uint8_t, session::SessionSender) {
      return std::expected<std::unique_ptr<screen::Share>, std::string>(std::make_unique<SlowShare>());
    };
    backend = std::make_unique<Backend>(session::WakeFn{}, std::nullopt, std::move(setup));
  }
  ~Rig() {
    backend.reset();
    const auto until = Clock::now() + 10s;
    while (backend::jobs_running() && Clock::now() < until) std::this_thread::sleep_for(5ms);
    server.reset();
    std::filesystem::remove_all(root);
  }
  Command connect() const {
    ConnectParams p;
    p.server = "127.0.0.1:" + std::to_string(server->port());
    p.name = "bench";
    p.token = "t";
    p.channel = 1;
    return Command::Connect{p};
  }
  void run(std::vector<Command> commands) {
    const auto t0 = Clock::now();
    backend->run(std::move(commands), state);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    worst_run = std::max(worst_run, micros.back());
  }
  std::vector<Event> poll() {
    const auto t0 = Clock::now();
    auto polled = backend->poll();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    worst_poll = std::max(worst_poll, micros.back());
    return std::move(polled.events);
  }
  // Polls every millisecond until `n` events of kind T have arrived (at most 120 s) and takes them;
  // events of other kinds stay for later calls.
  template <typename T>
  std::vector<T> until(std::size_t n) {
    std::vector<T> got;
    const auto deadline = Clock::now() + 120s;
    for (;;) {
      for (auto it = pending.begin(); it != pending.end() && got.size() < n;) {
        if (auto* t = it->get_if<T>()) {
          got.push_back(std::move(*t));
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
      if (got.size() >= n || Clock::now() >= deadline) return got;
      std::this_thread::sleep_for(1ms);
      for (auto& e : poll()) pending.push_back(std::move(e));
    }
  }
  std::vector<Event> pending;
};

Bytes content(std::size_t n) {
  auto v = std::make_shared<std::vector<std::uint8_t>>(n);
  for (std::size_t i = 0; i < n; ++i) (*v)[i] = static_cast<std::uint8_t>(i * 131);
  return v;
}

void BM_CoreThread(benchmark::State& st) {
  log::CaptureSink quiet;
  for (auto _ : st) {
    Rig rig;
    rig.run({rig.connect()});
    rig.until<Event::Connected>(1);
    const auto bytes = content(kFile);
    std::vector<Command> seed;
    for (std::uint64_t k = 1; k <= 4; ++k) seed.emplace_back(Command::Upload{"seed.bin", "x", bytes, k, 3});
    rig.run(std::move(seed));
    std::vector<std::uint64_t> ids;
    for (auto& d : rig.until<Event::UploadDone>(4)) ids.push_back(d.outcome.value_or(0));
    rig.micros.clear();
    rig.worst_run = rig.worst_poll = 0;

    // One command a run, as the reducer asks for each attached file and each download on its own event.
    for (std::uint64_t k = 5; k <= 8; ++k) rig.run({Command::Upload{"load.bin", "x", bytes, k, 3}});
    for (auto id : ids) rig.run({Command::Download{id}});
    rig.run({Command::PickShare{}});
    rig.until<Event::SharePicked>(1);
    rig.run({Command::StartShare{30}});
    rig.until<Event::ShareStarted>(1);
    rig.run({Command::StopShare{}});  // the 200 ms drop runs on "capture-stop"
    const auto ups = rig.until<Event::UploadDone>(4);
    const auto downs = rig.until<Event::DownloadDone>(4);
    rig.run({Command::StopSession{}, rig.connect()});
    rig.until<Event::Connected>(1);
    double failed = 0;
    for (const auto& u : ups) failed += u.outcome ? 0 : 1;
    for (const auto& d : downs) failed += d.outcome ? 0 : 1;
    st.counters["transfers"] = static_cast<double>(ups.size() + downs.size());
    st.counters["failed"] = failed;

    auto& m = rig.micros;
    std::sort(m.begin(), m.end());
    st.counters["calls"] = static_cast<double>(m.size());
    st.counters["p99_us"] = m[m.size() * 99 / 100];
    st.counters["worst_us"] = m.back();
    st.counters["worst_run_us"] = rig.worst_run;
    st.counters["worst_poll_us"] = rig.worst_poll;
  }
}
BENCHMARK(BM_CoreThread)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Throughput(benchmark::State& st) {
  log::CaptureSink quiet;
  for (auto _ : st) {
    Rig rig;
    rig.run({rig.connect()});
    rig.until<Event::Connected>(1);
    const auto bytes = content(kFile);
    const auto [server, session_id] = *rig.backend->transfer_target();
    auto mbps = [](std::chrono::duration<double> d) { return kFile / 1e6 / d.count(); };

    std::filesystem::create_directories(rig.root);
    // Best of 5 each way, the bare client and the job taking turns at going first, so that neither
    // profits from the other's warm caches alone.
    double bare_up = 0, job_up = 0, bare_down = 0, job_down = 0;
    std::uint64_t id = 0;
    for (int round = 0; round < 5; ++round) {
      auto bare = [&] {
        const auto t0 = Clock::now();
        auto up = net::transfer::upload(server, session_id, 3, "bare.bin", "x", *bytes, {});
        bare_up = std::max(bare_up, mbps(Clock::now() - t0));
        if (up) id = *up;
        auto sink = net::transfer::FileSink::create(rig.root / "bare.bin");  // a file, as the job writes
        if (!sink) return;
        const auto t1 = Clock::now();
        (void)net::transfer::download(server, session_id, id, *sink, {});
        (void)sink->flush();
        bare_down = std::max(bare_down, mbps(Clock::now() - t1));
      };
      auto job = [&] {
        const auto t0 = Clock::now();
        rig.run({Command::Upload{"job.bin", "x", bytes, static_cast<std::uint64_t>(round + 1), 3}});
        auto up = rig.until<Event::UploadDone>(1);
        job_up = std::max(job_up, mbps(Clock::now() - t0));
        if (!up.empty() && up.front().outcome) id = *up.front().outcome;
        const auto t1 = Clock::now();
        rig.run({Command::Download{id}});
        rig.until<Event::DownloadDone>(1);
        job_down = std::max(job_down, mbps(Clock::now() - t1));
      };
      if (round % 2 == 0) {
        bare();
        job();
      } else {
        job();
        bare();
      }
    }

    st.counters["bare_up_MBps"] = bare_up;
    st.counters["job_up_MBps"] = job_up;
    st.counters["bare_down_MBps"] = bare_down;
    st.counters["job_down_MBps"] = job_down;
    st.counters["ratio_up"] = job_up / bare_up;
    st.counters["ratio_down"] = job_down / bare_down;
  }
}
BENCHMARK(BM_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
