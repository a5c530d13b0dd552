#include "client/audio/engine/resampler.h"

#include <soxr.h>

#include <algorithm>

#include <fmt/format.h>

#include "runtime/try.h"

namespace dovrin::audio {

namespace {

// Calls simulated at build time to learn the converter's call pattern (5 s of 20 ms chunks).
constexpr std::uint64_t kProbeCalls = 250;
// Extra priming of a fixed output beyond the probed shortfall, in frames (2.7 ms at 48 kHz).
constexpr std::size_t kDriftMargin = 128;

struct SoxrDeleter {
  void operator()(soxr_t handle) const { soxr_delete(handle); }
};
using SoxrHandle = std::unique_ptr<soxr, SoxrDeleter>;

std::expected<SoxrHandle, std::string> make_soxr(std::uint32_t from, std::uint32_t to) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // Small transform sizes keep the data soxr holds back (and so the FIFO's priming) near 9 ms.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr_t handle = soxr_create(from, to, 1, &error, &io, &quality, &runtime);
  if (handle == nullptr || error != nullptr) {
    if (handle != nullptr) soxr_delete(handle);
    return std::unexpected(std::string(error != nullptr ? error : "cannot create the converter"));
  }
  return SoxrHandle(handle);
}

// Input frames needed for the first `calls` chunks of fixed output: ⌊calls·chunk·from/to⌋.
std::uint64_t input_total(std::uint64_t calls, std::size_t chunk, std::uint32_t from, std::uint32_t to) {
  return calls * chunk * from / to;
}

std::expected<void, std::string> check_settings(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t chunk,
                                                std::size_t sub_chunks, std::size_t channels) {
  if (from_rate == 0 || to_rate == 0) return std::unexpected(std::string("rate must be above 0"));
  if (from_rate > 768000 || to_rate > 768000) return std::unexpected(std::string("rate above 768000 Hz"));
  if (chunk == 0 || sub_chunks == 0 || sub_chunks > chunk) {
    return std::unexpected(std::string("chunk and sub-chunk counts must be at least 1"));
  }
  if (channels != 1) return std::unexpected(fmt::format("{} channels, only 1 is supported", channels));
  return {};
}

// What the converter's call pattern needs: the largest input and output of a call, the room an
// output buffer takes, and (fixed output) the deepest shortfall of produced frames against the
// frames handed out.
struct CallPattern {
  std::size_t in_max = 0;
  std::size_t out_room = 0;
  std::size_t out_max = 0;
  std::int64_t shortfall = 0;
};

// Runs the call pattern on a converter of its own, fed with silence.
std::expected<CallPattern, std::string> probe_calls(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t chunk,
                                                    Resampler::Fixed fixed) {
  const auto probe = TRY(make_soxr(from_rate, to_rate));
  CallPattern pattern;
  pattern.in_max = fixed == Resampler::Fixed::Input
                       ? chunk
                       : static_cast<std::size_t>((std::uint64_t{chunk} * from_rate + to_rate - 1) / to_rate);
  pattern.out_room = static_cast<std::size_t>(std::uint64_t{pattern.in_max} * to_rate / from_rate) * 4 + 64;
  std::vector<float> zeros(pattern.in_max, 0.0f);
  std::vector<float> out(pattern.out_room);
  std::int64_t produced = 0;
  for (std::uint64_t k = 0; k < kProbeCalls; ++k) {
    const std::size_t n = fixed == Resampler::Fixed::Input
                              ? chunk
                              : static_cast<std::size_t>(input_total(k + 1, chunk, from_rate, to_rate) -
                                                         input_total(k, chunk, from_rate, to_rate));
    std::size_t idone = 0;
    std::size_t odone = 0;
    if (soxr_error_t e = soxr_process(probe.get(), zeros.data(), n, &idone, out.data(), out.size(), &odone)) {
      return std::unexpected(std::string(e));
    }
    if (idone != n) return std::unexpected(std::string("the converter did not take a whole chunk"));
    pattern.out_max = std::max(pattern.out_max, odone);
    produced += static_cast<std::int64_t>(odone);
    pattern.shortfall = std::max(pattern.shortfall, static_cast<std::int64_t>((k + 1) * chunk) - produced);
  }
  return pattern;
}

}  // namespace

struct Resampler::Soxr {
  SoxrHandle handle;
};

Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;
Resampler::~Resampler() = default;

std::expected<Resampler, std::string> Resampler::create(std::uint32_t from_rate, std::uint32_t to_rate,
                                                        std::size_t chunk, std::size_t sub_chunks, std::size_t channels,
                                                        Fixed fixed) {
  TRY(check_settings(from_rate, to_rate, chunk, sub_chunks, channels));
  Resampler r;
  r.from_ = from_rate;
  r.to_ = to_rate;
  r.chunk_ = chunk;
  r.fixed_ = fixed;

  auto handle = TRY(make_soxr(from_rate, to_rate));
  const CallPattern pattern = TRY(probe_calls(from_rate, to_rate, chunk, fixed));
  r.input_max_ = pattern.in_max;
  r.soxr_ = std::make_unique<Soxr>(Soxr{std::move(handle)});
  if (fixed == Fixed::Output) {
    // The probe sees the early pattern; odd ratios (11025 Hz) keep creeping a little deeper for minutes.
    const auto prime = static_cast<std::size_t>(std::max<std::int64_t>(pattern.shortfall, 0)) + kDriftMargin;
    r.output_max_ = chunk;
    r.staging_.assign(pattern.out_room, 0.0f);
    r.fifo_.assign(prime + chunk + pattern.out_max + pattern.out_room, 0.0f);
    r.fifo_len_ = prime;  // the priming silence
    r.primed_ = prime;
  } else {
    // Room for the largest call seen plus a little, so that a rare longer call never waits inside soxr.
    r.output_max_ = pattern.out_max + pattern.out_max / 8 + 16;
  }
  return r;
}

std::size_t Resampler::input_frames_next() const {
  if (fixed_ == Fixed::Input) return chunk_;
  return static_cast<std::size_t>(input_total(calls_ + 1, chunk_, from_, to_) -
                                  input_total(calls_, chunk_, from_, to_));
}

double Resampler::delay_ms() const {
  const double held = soxr_delay(soxr_->handle.get()) + static_cast<double>(fifo_len_);
  return held * 1000.0 / to_;
}

std::expected<std::size_t, std::string> Resampler::process(std::span<const float> in, std::span<float> out) {
  const std::size_t n = input_frames_next();
  if (in.size() < n) return std::unexpected(fmt::format("{} input frames given, {} needed", in.size(), n));
  if (out.size() < output_max_) return std::unexpected(fmt::format("output room {} below {}", out.size(), output_max_));
  soxr_t handle = soxr_->handle.get();

  if (fixed_ == Fixed::Input) {
    std::size_t idone = 0;
    std::size_t odone = 0;
    if (soxr_error_t e = soxr_process(handle, in.data(), n, &idone, out.data(), out.size(), &odone)) {
      return std::unexpected(std::string(e));
    }
    ++calls_;
    consumed_ += idone;
    if (idone != n) return std::unexpected(std::string("the converter did not take a whole chunk"));
    return odone;
  }

  std::size_t idone = 0;
  std::size_t odone = 0;
  if (soxr_error_t e = soxr_process(handle, in.data(), n, &idone, staging_.data(), staging_.size(), &odone)) {
    return std::unexpected(std::string(e));
  }
  ++calls_;
  consumed_ += idone;
  if (idone != n) return std::unexpected(std::string("the converter did not take a whole chunk"));
  const std::size_t cap = fifo_.size();
  if (fifo_len_ + odone > cap) return std::unexpected(std::string("converter output overflow"));
  for (std::size_t i = 0; i < odone; ++i) fifo_[(fifo_head_ + fifo_len_ + i) % cap] = staging_[i];
  fifo_len_ += odone;
  if (fifo_len_ < chunk_) {
    // Short after all: hand out silence ahead of what is there, as if the FIFO had been primed that
    // much deeper; it stays deeper from now on, so this does not repeat.
    const std::size_t gap = chunk_ - fifo_len_;
    std::fill_n(out.begin(), gap, 0.0f);
    for (std::size_t i = 0; i < fifo_len_; ++i) out[gap + i] = fifo_[(fifo_head_ + i) % cap];
    fifo_head_ = (fifo_head_ + fifo_len_) % cap;
    fifo_len_ = 0;
    ++shortfalls_;
    primed_ += gap;
    return chunk_;
  }
  for (std::size_t i = 0; i < chunk_; ++i) out[i] = fifo_[(fifo_head_ + i) % cap];
  fifo_head_ = (fifo_head_ + chunk_) % cap;
  fifo_len_ -= chunk_;
  return chunk_;
}

}  // namespace dovrin::audio
