#pragma once
// Sample-rate conversion in fixed chunks: one side of the conversion moves exactly `chunk` frames per
// call, the other side whatever the ratio asks for. The capture path fixes the 48 kHz output at 960
// frames (so every call yields one whole frame), the playback path fixes the 48 kHz input.
//
// Built on libsoxr (high quality). Its output count per call varies and it keeps a few milliseconds
// inside, so a fixed output side runs it through a FIFO primed with exactly the silence that the
// worst shortfall of the call pattern needs; the pattern is found at build time by running the same
// call sequence through a second converter (soxr's output counts depend only on the input counts),
// plus a small margin for the slow drift some ratios show later.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dovrin::audio {

class Resampler {
 public:
  // Which side of the conversion moves exactly `chunk` frames per call.
  enum class Fixed : std::uint8_t { Input, Output };

  // A mono converter from `from_rate` to `to_rate`. `sub_chunks` (1 to `chunk`) is accepted for the
  // converter contract; soxr streams continuously, so it does not change the result. An error text when
  // the rates, sizes or channel count are unusable or soxr fails.
  static std::expected<Resampler, std::string> create(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t chunk,
                                                      std::size_t sub_chunks, std::size_t channels, Fixed fixed);

  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;
  ~Resampler();

  // Input frames the next `process` call takes.
  std::size_t input_frames_next() const;
  // The largest input of any call.
  std::size_t input_frames_max() const { return input_max_; }
  // The largest output of any call.
  std::size_t output_frames_max() const { return output_max_; }
  // Silence frames the FIFO of a fixed output was primed with (including any later gap).
  std::size_t primed_frames() const { return primed_; }
  // Calls whose fixed output ran short and was completed with silence (expected to stay 0).
  std::uint64_t shortfalls() const { return shortfalls_; }

  // Converts exactly `input_frames_next()` frames of `in` into `out` (room for `output_frames_max()`),
  // answering the frames written: always `chunk` with a fixed output. Never allocates.
  std::expected<std::size_t, std::string> process(std::span<const float> in, std::span<float> out);

  // Output time the converter holds after the latest call, in ms: soxr's own delay plus, with a fixed
  // output, the frames waiting in the FIFO. What goes in last comes out this much later.
  double delay_ms() const;

  std::uint32_t from_rate() const { return from_; }
  std::uint32_t to_rate() const { return to_; }

 private:
  struct Soxr;
  Resampler() = default;

  std::uint32_t from_ = 0;
  std::uint32_t to_ = 0;
  std::size_t chunk_ = 0;
  Fixed fixed_ = Fixed::Output;
  std::size_t input_max_ = 0;
  std::size_t output_max_ = 0;
  std::size_t primed_ = 0;
  std::uint64_t shortfalls_ = 0;
  std::uint64_t calls_ = 0;     // process calls so far (fixed output: the input schedule)
  std::uint64_t consumed_ = 0;  // input frames taken so far
  std::unique_ptr<Soxr> soxr_;
  // Fixed output only: soxr's output waiting to be handed out (a ring over `fifo_`).
  std::vector<float> fifo_;
  std::vector<float> staging_;
  std::size_t fifo_head_ = 0;
  std::size_t fifo_len_ = 0;
};

}  // namespace dovrin::audio
