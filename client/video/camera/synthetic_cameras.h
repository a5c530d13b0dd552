#pragma once
// Cameras without hardware, behind the same interface as the real ones: a built-in and an external
// camera with several formats and frame-rate ranges, drawing moving frames with the frame number in
// them (see synthetic_picture.h), on a thread named "dovrin.camera".
//
//   auto control = std::make_shared<SyntheticControl>();        // frames only when allowed
//   SyntheticCameras cameras(control);
//   auto device = *cameras.open(std::string(kSyntheticExternal));
//   device->start(on_frame, on_ended);
//   control->allow_frames(3); control->wait_delivered(3);
//   control->disconnect();                                    // on_ended(Disconnected) follows
//
// Tests release frames one by one; `SyntheticControl::paced()` instead runs each camera at its frame
// rate in real time (trying the client). Faults are injected through the shared control; one opened
// device at a time is what the control is made for.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/video/camera/camera_backend.h"

namespace dovrin::video::camera {

inline constexpr std::string_view kSyntheticBuiltIn = "synthetic-built-in";
inline constexpr std::string_view kSyntheticExternal = "synthetic-external";

// What the test allows and injects; shared by the test and the cameras.
class SyntheticControl {
 public:
  // Frames are drawn only as `allow_frames` permits.
  SyntheticControl() = default;
  // Frames are drawn at the camera's frame rate.
  static std::shared_ptr<SyntheticControl> paced();

  // Set before the call they affect.
  std::uint8_t permission = kPermissionAllowed;
  bool available = true;
  bool busy = false;                       // configure answers Busy
  bool not_running = false;                // start succeeds, yet the camera does not run
  std::optional<std::string> open_error;   // open fails with this text
  std::optional<std::string> start_error;  // start fails with this text

  // Lets `count` more frames be drawn.
  void allow_frames(std::uint64_t count);
  // Every frame takes this much longer to deliver (the frame callback runs after the delay).
  void slow_frames(std::chrono::milliseconds delay);
  // From `hold_frames` until `release_frames`, a frame taken for drawing waits before its callback: a
  // test can act while a frame is in the middle of being drawn, for as long as it needs.
  void hold_frames();
  void release_frames();
  // Running camera: the next frames come at this size.
  void resize(int width, int height);
  // Running camera: ends as unplugged / with an error / by itself; no frame follows.
  void disconnect();
  void fail(std::string text);
  void stop();

  // Waits until `count` frame callbacks have returned in all; false after `limit` without.
  bool wait_delivered(std::uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::uint64_t delivered() const;
  // Waits until `count` frames have been taken for drawing in all (a held or slow one's callback may not
  // have run yet); false after `limit` without.
  bool wait_taken(std::uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  friend class SyntheticDevice;
  struct Event {
    enum class Kind : std::uint8_t { Resize, End } kind;
    int width = 0, height = 0;
    std::optional<CameraEnded> ended;
  };
  void push(Event event);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paced_ = false;
  std::uint64_t budget_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t taken_ = 0;
  bool held_ = false;
  std::chrono::milliseconds delay_{0};
  std::deque<Event> events_;
};

class SyntheticCameras final : public CameraBackend {
 public:
  explicit SyntheticCameras(std::shared_ptr<SyntheticControl> control);

  std::uint8_t permission() override;
  void request_permission(std::function<void()> done) override;
  bool available() override;
  std::vector<CameraInfo> cameras() override;
  std::optional<std::vector<FormatInfo>> formats(const std::string& id) override;
  std::expected<std::unique_ptr<CameraDevice>, std::string> open(const std::string& id) override;

 private:
  std::shared_ptr<SyntheticControl> control_;
};

}  // namespace dovrin::video::camera
