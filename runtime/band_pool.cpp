#include "runtime/band_pool.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "runtime/thread.h"

namespace dovrin::rt {

namespace {

// The shared counter: the run's generation, the next band to take and the number of bands.
constexpr std::uint64_t pack(std::uint32_t generation, std::uint32_t next, std::uint32_t bands) {
  return std::uint64_t{generation} << 32 | std::uint64_t{next} << 16 | bands;
}
constexpr std::uint32_t next_of(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 16) & 0xFFFF; }
constexpr std::uint32_t bands_of(std::uint64_t state) { return static_cast<std::uint32_t>(state) & 0xFFFF; }

}  // namespace

int picture_band_rows(int rows, int threads) {
  const int bands = 4 * std::max(threads, 1);
  return std::max(16, ((rows + bands - 1) / bands + 1) & ~1);
}

// What the caller and the helpers share. The work is written only by the caller and only while no
// band of the previous run is still in hand; a band is taken by one compare-and-swap on `state`, which
// also tells the taker which run it belongs to.
struct BandPool::Shared {
  void (*call)(void*, int) = nullptr;
  void* work = nullptr;
  std::atomic<std::uint64_t> state{0};
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> generation{0};  // helpers sleep on it between runs
  std::atomic<bool> stopping{false};
  std::vector<NamedThread> threads;  // last: stopped and joined before the rest goes

  // Takes and does bands of the current run until none is left.
  void take_bands() {
    std::uint64_t s = state.load(std::memory_order_acquire);
    while (next_of(s) < bands_of(s)) {
      if (!state.compare_exchange_weak(s, s + (std::uint64_t{1} << 16), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        continue;
      call(work, static_cast<int>(next_of(s)));
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands_of(s)) done.notify_one();
      s = state.load(std::memory_order_acquire);
    }
  }

  void helper() {
    std::uint32_t seen = 0;
    for (;;) {
      generation.wait(seen, std::memory_order_acquire);
      seen = generation.load(std::memory_order_acquire);
      if (stopping.load(std::memory_order_acquire)) return;
      take_bands();
    }
  }

  void stop() {
    stopping.store(true, std::memory_order_release);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
  }
};

std::expected<BandPool, std::error_code> BandPool::create(std::string_view name, int helpers) {
  auto shared = std::make_unique<Shared>();
  Shared* raw = shared.get();
  for (int i = 0; i < helpers; ++i) {
    auto thread = try_spawn_named(name, [raw] { raw->helper(); });
    if (!thread) return std::unexpected(thread.error());  // the pool's end stops those already made
    thread->on_stop([raw] { raw->stop(); });
    shared->threads.push_back(std::move(*thread));
  }
  return BandPool(std::move(shared));
}

BandPool::BandPool(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
BandPool::BandPool(BandPool&&) noexcept = default;
BandPool& BandPool::operator=(BandPool&&) noexcept = default;
BandPool::~BandPool() = default;

int BandPool::helpers() const { return static_cast<int>(shared_->threads.size()); }

void BandPool::run(int bands, void (*call)(void*, int), void* work) {
  if (bands <= 0) return;
  Shared& s = *shared_;
  if (s.threads.empty() || bands == 1 || bands > 0xFFFF) {
    for (int band = 0; band < bands; ++band) call(work, band);
    return;
  }
  s.call = call;
  s.work = work;
  s.done.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = s.generation.load(std::memory_order_relaxed) + 1;
  s.state.store(pack(generation, 0, static_cast<std::uint32_t>(bands)), std::memory_order_release);
  s.generation.store(generation, std::memory_order_release);
  s.generation.notify_all();
  s.take_bands();
  // What is left are the bands helpers still have in hand.
  const auto all = static_cast<std::uint32_t>(bands);
  for (std::uint32_t d = s.done.load(std::memory_order_acquire); d < all; d = s.done.load(std::memory_order_acquire))
    s.done.wait(d, std::memory_order_acquire);
}

}  // namespace dovrin::rt
