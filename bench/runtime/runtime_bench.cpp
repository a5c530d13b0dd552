// Throughput of the runtime kit's queues: the SPSC sample ring in the audio callback's shape (slices of
// 480 samples) and the channels with one or several producers.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "runtime/channel.h"
#include "runtime/spsc_ring.h"

namespace dovrin::rt {
namespace {

// One thread pushes and pops 480-sample slices through a 9,600-sample ring: the cost of the copies
// and the atomics without contention.
void BM_SpscRingSlice(benchmark::State& state) {
  auto [tx, rx] = spsc_ring<float>(9600);
  std::vector<float> in(static_cast<std::size_t>(state.range(0)), 0.5f);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tx.push_slice(in));
    benchmark::DoNotOptimize(rx.pop_slice(out));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpscRingSlice)->Arg(1)->Arg(480)->Arg(960);

// A producer and a consumer thread move 10 million samples in 480-sample slices.
void BM_SpscRingTwoThreads(benchmark::State& state) {
  constexpr std::size_t kTotal = 10'000'000;
  for (auto _ : state) {
    auto [tx, rx] = spsc_ring<float>(9600);
    std::thread producer([tx = std::move(tx)]() mutable {
      std::vector<float> chunk(480, 0.25f);
      std::size_t sent = 0;
      while (sent < kTotal) sent += tx.push_slice(chunk);
    });
    std::vector<float> chunk(480);
    std::size_t got = 0;
    while (got < kTotal) got += rx.pop_slice(chunk);
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
}
BENCHMARK(BM_SpscRingTwoThreads)->Unit(benchmark::kMillisecond);

// `producers` threads each send 100,000 messages through a bounded channel of 256 to one receiver.
void BM_ChannelManyProducers(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kEach = 100'000;
  for (auto _ : state) {
    auto [tx, rx] = bounded<std::uint64_t>(256);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([tx = tx]() mutable {
        for (int i = 0; i < kEach; ++i) (void)tx.send(static_cast<std::uint64_t>(i));
      });
    }
    tx.close();
    std::uint64_t sum = 0;
    while (auto v = rx.recv()) sum += *v;
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * producers * kEach);
}
BENCHMARK(BM_ChannelManyProducers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dovrin::rt
BENCHMARK_MAIN();
