#pragma once
// The narrow interface between the camera share and a camera system: what the share needs of the
// platform and nothing of its types. `V4l2Cameras` drives real devices; `SyntheticCameras` draws
// frames for tests and for trying the client without a camera.
//
//   auto device = backend.open(id);                       // after permission() == 3
//   if (device->configure(index, duration, w, h) == Configured::Busy) { /* runs in its current format */ }
//   device->start(on_frame, on_ended);                    // frames arrive on the camera's own thread
//   ...
//   device.reset();                                       // stops; no frame callback runs afterwards

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/video/camera/camera_error.h"
#include "client/video/camera/format_info.h"
#include "client/video/camera_info.h"
#include "client/video/picture/picture.h"

namespace dovrin::video::camera {

// Camera access: 0 not yet asked, 1 restricted, 2 denied, 3 allowed.
inline constexpr std::uint8_t kPermissionAllowed = 3;

// One captured frame, I420 at the configured output size unless the device changed size; borrowed
// for the duration of the call.
using FrameFn = std::function<void(const Picture& picture, MediaTime pts)>;
// Capture ended by itself: unplugged, taken away, stopped or failed. May be called more than once.
using EndedFn = std::function<void(CameraEnded ended)>;

enum class Configured : std::uint8_t {
  Done,  // the device captures in the chosen format and frame duration
  Busy,  // the device refused the change (another program holds it) and keeps its current format
};

// One opened camera. Destroying it stops capture: it returns once no frame callback runs any more and
// none will follow.
class CameraDevice {
 public:
  virtual ~CameraDevice() = default;

  // Asks for format `format_index` (of the backend's `formats`) at `duration` a frame, delivered
  // scaled to `width` × `height`.
  virtual Configured configure(std::size_t format_index, MediaTime duration, std::uint32_t width,
                               std::uint32_t height) = 0;
  // Starts capture: `on_frame` and `on_ended` run on the camera's thread. The error is the system's text.
  virtual std::expected<void, std::string> start(FrameFn on_frame, EndedFn on_ended) = 0;
  // True while capture runs.
  virtual bool running() const = 0;
  // False once the device is gone.
  virtual bool connected() const = 0;
};

class CameraBackend {
 public:
  virtual ~CameraBackend() = default;

  virtual std::uint8_t permission() = 0;
  // Asks for access; `done` runs exactly once (at once when there is nothing to ask), on any thread.
  virtual void request_permission(std::function<void()> done) = 0;
  // False when the system offers no camera interface at all.
  virtual bool available() = 0;
  // Built-in cameras first, the rest in the system's order.
  virtual std::vector<CameraInfo> cameras() = 0;
  // The capture formats of camera `id`; none when there is no such camera.
  virtual std::optional<std::vector<FormatInfo>> formats(const std::string& id) = 0;
  // Opens camera `id` for capture. The error is the system's text.
  virtual std::expected<std::unique_ptr<CameraDevice>, std::string> open(const std::string& id) = 0;
};

}  // namespace dovrin::video::camera
