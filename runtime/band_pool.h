#pragma once
// A few named helper threads that split one piece of work into bands with the calling thread, while
// the caller waits: a picture's rows converted band by band, for one.
//
//   auto pool = rt::BandPool::create("video-convert", 3);         // three helpers beside the caller
//   pool->run(bands, [&](int band) { convert(band * rows, ...); }); // returns when every band is done
//
// Bands are handed out one at a time from a shared counter, so the caller starts on the first at once
// and a helper that wakes late (or finds its core taken) takes fewer: a run never waits for a helper
// that has not started, and with no free core the caller does every band itself. One thread calls
// `run` at a time; destroying the pool stops and joins its helpers.

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace dovrin::rt {

// Rows per band for a picture of `rows` rows on `threads` threads (the caller and its helpers): about
// four bands a thread, so that late helpers leave the rest to the others; even, so that no 4:2:0
// chroma row is split between two bands; and at least 16.
int picture_band_rows(int rows, int threads);

class BandPool {
 public:
  // A pool of `helpers` threads named `name` (0: `run` works on the caller alone). Fails with the
  // system's error when a thread cannot be made.
  static std::expected<BandPool, std::error_code> create(std::string_view name, int helpers);

  BandPool(BandPool&&) noexcept;
  BandPool& operator=(BandPool&&) noexcept;
  ~BandPool();

  // Calls `work(band)` once for every band from 0 to `bands` - 1, on the caller and the helpers at
  // once, and returns when every call has returned. `work` must not throw. At most 65,535 bands.
  template <class Work>
  void run(int bands, Work&& work) {
    using W = std::remove_reference_t<Work>;
    run(
        bands, [](void* w, int band) { (*static_cast<W*>(w))(band); },
        const_cast<void*>(static_cast<const void*>(std::addressof(work))));
  }

  int helpers() const;

 private:
  struct Shared;
  explicit BandPool(std::unique_ptr<Shared> shared);
  void run(int bands, void (*call)(void*, int), void* work);
  std::unique_ptr<Shared> shared_;
};

}  // namespace dovrin::rt
