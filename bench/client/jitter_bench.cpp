// The jitter buffer against generated network traces (fixed seeds, so runs compare): a steady path,
// a bursty path with stalls, 5 % and 15 % random loss, and reordering. For each trace it prints the
// late-loss rate (packets that arrived but were never played), the network loss, the concealed frames
// and the mean playout delay (from a packet's send time to the pop that played it). A Google Benchmark
// of push plus pop follows.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/jitter.h"

namespace dovrin::jitter {
namespace {

using namespace std::chrono_literals;

constexpr int kPackets = 15000;  // 5 minutes of voice
constexpr double kFrameMs = 20.0;

struct Arrival {
  double ms;  // arrival on the listener's clock; the talker sends packet n at n × 20 ms
  std::uint16_t seq;
  int index;  // the packet's number before wrapping
};

// A uniform double in [0, 1) from the generator's bits (the same on every platform).
double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

struct Trace {
  std::string name;
  std::vector<Arrival> arrivals;  // sorted by arrival
  int lost_in_network = 0;
};

// base: one-way delay; jitter: extra uniform delay up to this many ms; loss: chance a packet vanishes;
// stall: chance per packet that the path stalls for 100..400 ms (packets sent meanwhile arrive together
// when it clears); reorder: chance that a packet is held back 20..60 ms behind its successors.
Trace make_trace(std::string name, std::uint64_t seed, double jitter, double loss, double stall, double reorder) {
  std::mt19937_64 rng(seed);
  Trace t{std::move(name), {}, 0};
  const double base = 30.0;
  double stalled_until = -1;
  for (int n = 0; n < kPackets; ++n) {
    const double sent = n * kFrameMs;
    if (uniform(rng) < stall && sent > stalled_until) stalled_until = sent + 100 + 300 * uniform(rng);
    double at = sent + base + jitter * uniform(rng);
    if (sent < stalled_until) at = std::max(at, stalled_until + base + 2 * uniform(rng));
    if (uniform(rng) < reorder) at += 20 + 40 * uniform(rng);
    if (uniform(rng) < loss) {
      ++t.lost_in_network;
      continue;
    }
    t.arrivals.push_back({at, static_cast<std::uint16_t>(n), n});
  }
  std::ranges::stable_sort(t.arrivals, {}, &Arrival::ms);
  return t;
}

struct Result {
  double late_loss = 0, network_loss = 0, concealed = 0, fill = 0, mean_delay_ms = 0;
  std::uint64_t final_target = 0;
};

Result play(const Trace& trace) {
  JitterBuffer jb;
  const Instant t0 = Instant{} + 1h;
  auto at = [&](double ms) { return t0 + std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000)); };
  std::vector<std::uint8_t> payload(80, 0x5A);
  std::vector<bool> played(kPackets, false);
  std::size_t next = 0;
  std::uint64_t packets = 0, lost = 0, fills = 0, pops = 0;
  double delay_sum = 0;
  // The listener's 20 ms clock runs at its own phase; pop until every packet had its chance.
  const double end = kPackets * kFrameMs + 1000;
  int last_index = -1;
  for (double now = 7.0; now < end; now += kFrameMs) {
    while (next < trace.arrivals.size() && trace.arrivals[next].ms <= now) {
      const auto& a = trace.arrivals[next++];
      payload[0] = static_cast<std::uint8_t>(a.index);
      payload[1] = static_cast<std::uint8_t>(a.index >> 8);
      payload[2] = static_cast<std::uint8_t>(a.index >> 16);
      jb.push(a.seq, at(a.ms), payload);
    }
    const Pop p = jb.pop(at(now));
    switch (p.kind) {
      case Pop::Kind::Packet: {
        const int index = p.payload[0] | p.payload[1] << 8 | p.payload[2] << 16;
        played[static_cast<std::size_t>(index)] = true;
        delay_sum += now - index * kFrameMs;
        ++packets;
        ++pops;
        last_index = index;
        break;
      }
      case Pop::Kind::Lost:
        ++lost;
        ++pops;
        break;
      case Pop::Kind::Fill:
        ++fills;
        ++pops;
        break;
      case Pop::Kind::Nothing: break;
    }
  }
  (void)last_index;
  std::uint64_t arrived_unplayed = 0;
  for (const auto& a : trace.arrivals) arrived_unplayed += played[static_cast<std::size_t>(a.index)] ? 0 : 1;
  Result r;
  r.late_loss = static_cast<double>(arrived_unplayed) / static_cast<double>(trace.arrivals.size());
  r.network_loss = static_cast<double>(trace.lost_in_network) / kPackets;
  r.concealed = static_cast<double>(lost) / static_cast<double>(std::max<std::uint64_t>(pops, 1));
  r.fill = static_cast<double>(fills) / static_cast<double>(std::max<std::uint64_t>(pops, 1));
  r.mean_delay_ms = packets ? delay_sum / static_cast<double>(packets) : 0;
  r.final_target = jb.target();
  return r;
}

std::vector<Trace> traces() {
  return {
      make_trace("steady", 1, 5.0, 0.0, 0.0, 0.0),      make_trace("bursty", 2, 15.0, 0.0, 0.004, 0.0),
      make_trace("loss 5%", 3, 5.0, 0.05, 0.0, 0.0),    make_trace("loss 15%", 4, 5.0, 0.15, 0.0, 0.0),
      make_trace("reordering", 5, 5.0, 0.0, 0.0, 0.10),
  };
}

void BM_PushPop(benchmark::State& state) {
  static const Trace trace = make_trace("bursty", 2, 15.0, 0.01, 0.004, 0.02);
  JitterBuffer jb;
  const Instant t0 = Instant{} + 1h;
  std::vector<std::uint8_t> payload(80, 0x5A);
  std::size_t i = 0;
  double base = 0;
  for (auto _ : state) {
    if (i == trace.arrivals.size()) {
      i = 0;
      base += kPackets * kFrameMs + 10000;  // the next lap looks like a new talk spurt much later
    }
    const auto& a = trace.arrivals[i++];
    const Instant when = t0 + std::chrono::microseconds(static_cast<std::int64_t>((base + a.ms) * 1000));
    jb.push(a.seq, when, payload);
    benchmark::DoNotOptimize(jb.pop(when));
  }
}
BENCHMARK(BM_PushPop);

}  // namespace
}  // namespace dovrin::jitter

int main(int argc, char** argv) {
  using namespace dovrin::jitter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\njitter buffer on generated traces (%d packets each, fixed seeds):\n", kPackets);
  std::printf("  %-11s %10s %10s %10s %8s %12s %7s\n", "trace", "late loss", "net loss", "concealed", "fills",
              "mean delay", "target");
  for (const auto& t : traces()) {
    const Result r = play(t);
    std::printf("  %-11s %9.2f%% %9.2f%% %9.2f%% %7.2f%% %9.1f ms %7llu\n", t.name.c_str(), r.late_loss * 100,
                r.network_loss * 100, r.concealed * 100, r.fill * 100, r.mean_delay_ms,
                static_cast<unsigned long long>(r.final_target));
  }
  return 0;
}
