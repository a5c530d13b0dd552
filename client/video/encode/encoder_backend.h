#pragma once
// The narrow interface between `Encoder` and an H.264 encoding library: the calls the encoder's rules
// need and nothing of the library's own types. `OpenH264Backend` is the real one; tests use a fake.
//
// A backend reports every encoded frame, or a frame it failed, as an `encode::OutputRecord` through
// the output function it was created with. It may do so from inside `encode` (on the caller's thread)
// or later from a thread of its own; `complete_frames` returns only after every frame submitted so far
// has been reported.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "client/video/encode/output.h"
#include "client/video/picture/picture.h"

namespace dovrin::video::encode {

// The settings an encoder asks of its backend after creation, in the order it sets them.
struct RealTime {
  bool on = true;
};
// Constrained Baseline: no B slices, no CABAC, what every receiver decodes.
struct ProfileLevel {
  enum class Profile : std::uint8_t { ConstrainedBaseline, High } profile = Profile::ConstrainedBaseline;
};
struct AllowFrameReordering {
  bool allowed = false;
};
struct AverageBitRate {
  std::int64_t bits_per_second = 0;
};
// At most `bytes` within any `seconds`.
struct DataRateLimits {
  std::int64_t bytes = 0;
  double seconds = 0;
};
struct MaxKeyFrameIntervalDuration {
  double seconds = 0;
};
struct ExpectedFrameRate {
  std::int32_t fps = 0;
};
using Property = std::variant<RealTime, ProfileLevel, AllowFrameReordering, AverageBitRate, DataRateLimits,
                              MaxKeyFrameIntervalDuration, ExpectedFrameRate>;

// The name a property is logged under.
const char* property_key(const Property& property);

// What one frame asks of the encoder beyond its pixels.
struct FrameOptions {
  bool force_key = false;
  bool force_refresh = false;              // encode from the newest acknowledged long-term reference
  std::vector<std::int64_t> acked_tokens;  // long-term references the receivers now hold
  bool operator==(const FrameOptions&) const = default;
};

class EncoderBackend {
 public:
  virtual ~EncoderBackend() = default;

  // 0 when the backend takes the setting, else the library's status; a refused setting leaves the
  // backend as it was.
  virtual std::int32_t set_property(const Property& property) = 0;
  // 0 when frames will carry long-term-reference tokens from now on, else the library's status.
  virtual std::int32_t enable_ltr() = 0;
  // Submits one picture; its output is reported with `frame_ref`. 0 or the library's status.
  virtual std::int32_t encode(const Picture& picture, MediaTime pts, const FrameOptions& options,
                              std::uintptr_t frame_ref) = 0;
  // Returns once every submitted frame has been reported.
  virtual void complete_frames() = 0;
};

using OutputFn = std::function<void(const OutputRecord&)>;

// Makes a backend for `width` × `height`; `low_latency` asks for rate control that skips frames
// rather than let delay build up. Answers the library's status when it cannot.
using BackendFactory = std::function<std::expected<std::unique_ptr<EncoderBackend>, std::int32_t>(
    int width, int height, bool low_latency, OutputFn output)>;

}  // namespace dovrin::video::encode
