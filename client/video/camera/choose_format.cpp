/*
 * Chooses the format and frame duration to drive a camera with, and the size its frames are scaled
 * to. `choose_format` gets each format's duration from `best_duration`, turns the format into a
 * sortable key, keeps the smallest key and then derives the output size. Whether a rate is reached
 * is decided on cross-multiplied integers, so rounding can't tip it; floating point only ranks the
 * ranges within one format.
 */
#include "client/video/camera/choose_format.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace dovrin::video::camera {
namespace {

using Wide = __int128;

bool positive(MediaTime t) { return t.value > 0 && t.timescale > 0; }

// a < b, exactly.
bool shorter(MediaTime a, MediaTime b) { return Wide{a.value} * b.timescale < Wide{b.value} * a.timescale; }

bool valid(const FrameRange& r) {
  return positive(r.min_duration) && positive(r.max_duration) && !shorter(r.max_duration, r.min_duration);
}

double seconds(MediaTime t) { return static_cast<double>(t.value) / t.timescale; }

// 1/fps clamped into the range.
MediaTime clamp_duration(const FrameRange& r, std::uint32_t fps) {
  // Fastest rate timescale / value below fps: even the shortest duration is too long.
  if (Wide{r.min_duration.timescale} < Wide{fps} * r.min_duration.value) return r.min_duration;
  // Slowest rate above fps: even the longest duration is too short.
  if (Wide{r.max_duration.timescale} > Wide{fps} * r.max_duration.value) return r.max_duration;
  // For 30 fps, a range of 1/60 s to 1 s gives 1/30 s here, while the single duration 1001/30000 s
  // is returned above, since 30000 < 30 × 1001.
  return {1, static_cast<std::int32_t>(fps)};
}

struct Candidate {
  std::size_t index = 0;
  MediaTime duration;
  std::tuple<bool, bool, bool, std::uint64_t, std::size_t> key;
};

std::optional<MediaTime> best_duration(const FormatInfo& f, std::uint32_t fps) {
  const double want = 1.0 / fps;
  std::optional<MediaTime> best;
  double best_distance = 0;
  for (const auto& r : f.ranges) {
    if (!valid(r)) continue;
    const MediaTime d = clamp_duration(r, fps);
    const double distance = std::abs(seconds(d) - want);
    if (!best || distance < best_distance || (distance == best_distance && shorter(d, *best))) {
      best = d;
      best_distance = distance;
    }
  }
  return best;
}

std::uint32_t even(std::uint64_t v) { return static_cast<std::uint32_t>(v & ~std::uint64_t{1}); }

}  // namespace

std::optional<ChosenFormat> choose_format(std::span<const FormatInfo> formats, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t fps) {
  // Keeps the division 1/fps in `best_duration` defined.
  fps = std::max<std::uint32_t>(fps, 1);
  std::optional<Candidate> best;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const auto& f = formats[i];
    if (f.width <= 1 || f.height <= 1) continue;
    const auto duration = best_duration(f, fps);
    if (!duration) continue;
    // The achieved rate timescale / value below 0.99 × fps, exactly.
    const bool slow = Wide{duration->timescale} * 100 < Wide{99} * fps * duration->value;
    const bool short_of_height = f.height < height;
    const bool not_16_9 = std::uint64_t{f.width} * 9 != std::uint64_t{f.height} * 16;
    const std::uint64_t pixels = std::uint64_t{f.width} * f.height;
    // Tuples compare left to right and false sorts before true, so each test outranks those after
    // it. `~pixels` reverses the order, so the largest wins among formats that are too low. For
    // 1280 × 720 at 30 fps, 1920 × 1080 at 30 and 1280 × 720 at 29.97 tie on the three tests, and
    // 921600 pixels beat 2073600.
    Candidate c{i, *duration, {slow, short_of_height, not_16_9, short_of_height ? ~pixels : pixels, i}};
    if (!best || c.key < best->key) best = c;
  }
  if (!best) return std::nullopt;

  const auto& f = formats[best->index];
  ChosenFormat out{best->index, best->duration, 0, 0};
  if (f.height >= height && std::uint64_t{f.width} * height == std::uint64_t{f.height} * width) {
    out.width = width;
    out.height = even(height);
  } else {
    const std::uint64_t h = std::max<std::uint64_t>(std::min(height, f.height), 2);
    out.height = even(h);
    // Adding half the divisor rounds to the nearest: a 640 × 480 format for a 640 × 360 target
    // gives height 360 and width (230400 + 240) / 480 = 480.
    const std::uint64_t w = (std::uint64_t{out.height} * f.width + f.height / 2) / f.height;
    out.width = even(std::max<std::uint64_t>(w, 2));
  }
  return out;
}

}  // namespace dovrin::video::camera
