#include "client/video/convert/band_converter.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <libyuv/convert.h>

#include "runtime/thread.h"

namespace dovrin::video::convert {

namespace {

bool valid(const Picture& picture, const I420Planes& out) {
  const int w = picture.width, cw = (w + 1) / 2;
  if (w <= 0 || picture.height <= 0) return false;
  if (!out.y || !out.u || !out.v || out.y_stride < w || out.u_stride < cw || out.v_stride < cw) return false;
  switch (picture.layout) {
    case Picture::Layout::BGRX: return picture.planes[0] && picture.strides[0] >= 4 * w;
    case Picture::Layout::NV12:
      return picture.planes[0] && picture.planes[1] && picture.strides[0] >= w && picture.strides[1] >= 2 * cw;
    case Picture::Layout::I420: return false;
  }
  return false;
}

// Rows of a band: even, so that no chroma row is split between two bands, and about four bands for
// each thread so that late helpers leave the rest to the others.
int band_rows(int height, int threads) {
  const int bands = 4 * threads;
  const int rows = (height + bands - 1) / bands;
  return std::max(16, (rows + 1) & ~1);
}

// The shared counter: the job's generation, the next band to take and the number of bands.
constexpr std::uint64_t pack(std::uint32_t generation, std::uint32_t next, std::uint32_t bands) {
  return std::uint64_t{generation} << 32 | std::uint64_t{next} << 16 | bands;
}
constexpr std::uint32_t next_of(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 16) & 0xFFFF; }
constexpr std::uint32_t bands_of(std::uint64_t state) { return static_cast<std::uint32_t>(state) & 0xFFFF; }

}  // namespace

bool convert_rows(const Picture& picture, const I420Planes& out, int first, int end) {
  if (!valid(picture, out) || first < 0 || first % 2 != 0 || end <= first || end > picture.height) return false;
  const int w = picture.width, rows = end - first;
  std::uint8_t* y = out.y + static_cast<std::ptrdiff_t>(first) * out.y_stride;
  std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(first / 2) * out.u_stride;
  std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(first / 2) * out.v_stride;
  const std::uint8_t* src = picture.planes[0] + static_cast<std::ptrdiff_t>(first) * picture.strides[0];
  if (picture.layout == Picture::Layout::BGRX)
    return libyuv::ARGBToI420(src, picture.strides[0], y, out.y_stride, u, out.u_stride, v, out.v_stride, w, rows) == 0;
  const std::uint8_t* uv = picture.planes[1] + static_cast<std::ptrdiff_t>(first / 2) * picture.strides[1];
  return libyuv::NV12ToI420(src, picture.strides[0], uv, picture.strides[1], y, out.y_stride, u, out.u_stride, v,
                            out.v_stride, w, rows) == 0;
}

// What the caller and the helpers share. The job is written only by the caller and only while no band
// of the previous one is still being converted; a band is taken by one compare-and-swap on `state`,
// which also tells the taker which job it belongs to.
struct BandConverter::Pool {
  Picture picture;
  I420Planes out;
  int rows = 0;
  std::atomic<std::uint64_t> state{0};
  std::atomic<std::uint32_t> done{0};
  std::atomic<bool> failed{false};
  std::atomic<std::uint32_t> generation{0};  // helpers sleep on it between jobs
  std::atomic<bool> stopping{false};
  std::vector<rt::NamedThread> threads;  // last: stopped and joined before the rest goes

  // Takes and converts bands of the current job until none is left.
  void take_bands() {
    std::uint64_t s = state.load(std::memory_order_acquire);
    while (next_of(s) < bands_of(s)) {
      if (!state.compare_exchange_weak(s, s + (std::uint64_t{1} << 16), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        continue;
      const int first = static_cast<int>(next_of(s)) * rows;
      if (!convert_rows(picture, out, first, std::min(first + rows, picture.height)))
        failed.store(true, std::memory_order_relaxed);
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

std::expected<BandConverter, std::error_code> BandConverter::create(int helpers) {
  auto pool = std::make_unique<Pool>();
  Pool* shared = pool.get();
  for (int i = 0; i < helpers; ++i) {
    auto thread = rt::try_spawn_named("video-convert", [shared] { shared->helper(); });
    if (!thread) return std::unexpected(thread.error());  // the pool's end stops those already made
    thread->on_stop([shared] { shared->stop(); });
    pool->threads.push_back(std::move(*thread));
  }
  return BandConverter(std::move(pool));
}

BandConverter::BandConverter(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
BandConverter::BandConverter(BandConverter&&) noexcept = default;
BandConverter& BandConverter::operator=(BandConverter&&) noexcept = default;
BandConverter::~BandConverter() = default;

int BandConverter::helpers() const { return static_cast<int>(pool_->threads.size()); }

bool BandConverter::convert(const Picture& picture, const I420Planes& out) {
  if (!valid(picture, out)) return false;
  Pool& p = *pool_;
  const int rows = band_rows(picture.height, helpers() + 1);
  const int bands = (picture.height + rows - 1) / rows;
  if (p.threads.empty() || bands < 2 || bands > 0xFFFF) return convert_rows(picture, out, 0, picture.height);
  p.picture = picture;
  p.out = out;
  p.rows = rows;
  p.done.store(0, std::memory_order_relaxed);
  p.failed.store(false, std::memory_order_relaxed);
  const std::uint32_t generation = p.generation.load(std::memory_order_relaxed) + 1;
  p.state.store(pack(generation, 0, static_cast<std::uint32_t>(bands)), std::memory_order_release);
  p.generation.store(generation, std::memory_order_release);
  p.generation.notify_all();
  p.take_bands();
  // What is left are the bands helpers are still converting, each a small part of the picture.
  for (std::uint32_t d = p.done.load(std::memory_order_acquire); d < static_cast<std::uint32_t>(bands);
       d = p.done.load(std::memory_order_acquire))
    p.done.wait(d, std::memory_order_acquire);
  return !p.failed.load(std::memory_order_relaxed);
}

}  // namespace dovrin::video::convert
