/*
 * Captures one camera and encodes its frames on the camera's own thread. `start` checks and opens
 * the camera and wires the device to `Running::on_frame`, which passes each frame to
 * `Shared::on_frame`, where it is encoded for the sink. `Running` owns the device and what its
 * callbacks need; `Shared` owns the encoder and its settings. Either side can record an end, and
 * `ended` asks the encoder side first. Where both of `Shared`'s mutexes are held, `encoding_mutex`
 * is taken first.
 */
#include "client/video/camera/camera_share.h"

#include <cmath>

#include <fmt/format.h>

#include "client/video/camera/choose_format.h"
#include "client/video/camera/quality_target.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace dovrin::video {

namespace camera {

namespace {

constexpr std::string_view kTarget = "client::video::camera";

}  // namespace

struct Running {
  std::unique_ptr<CameraDevice> device;
  std::mutex callback_mutex;
  std::function<void(const Picture&, MediaTime)> callback;  // none once stopping
  mutable std::mutex ended_mutex;
  std::optional<CameraEnded> ended;

  // The callback runs under the mutex, so `stop` can't clear it in the middle of a frame. It must
  // not stop its own share, which would lock the same mutex again.
  void on_frame(const Picture& picture, MediaTime pts) {
    std::lock_guard lock(callback_mutex);
    if (callback) callback(picture, pts);
  }
  void on_ended(CameraEnded why) {
    std::lock_guard lock(ended_mutex);
    if (ended) return;  // the first end wins
    log::warn(kTarget, fmt::format("camera ended: {}", why.message()));
    ended = std::move(why);
  }
  std::optional<CameraEnded> end() const {
    {
      std::lock_guard lock(ended_mutex);
      if (ended) return ended;
    }
    // Covers a device that vanished without calling `on_ended`.
    if (device && !device->connected()) return CameraEnded::disconnected();
    return std::nullopt;
  }

  // Stops delivering at once; the device itself stops on "camera-stop" (or here when no thread can be
  // made), and the caller does not wait for it.
  static void stop(std::shared_ptr<Running> running) {
    {
      // Waits for a frame that is being encoded; once the callback is cleared, later frames find
      // none and reach no sink.
      std::lock_guard lock(running->callback_mutex);
      running->callback = nullptr;
    }
    // Holding `running` here keeps it alive until the device is gone. Otherwise a callback's
    // temporary reference could be the last one and destroy the device on the very thread whose
    // callbacks that destruction waits for.
    auto body = [running]() mutable {
      running->device.reset();  // returns once no frame callback runs
      log::info(kTarget, "camera stopped");
    };
    auto thread = rt::try_spawn_named("camera-stop", body);
    if (thread) {
      thread->detach();
    } else {
      body();
    }
  }
};

std::optional<EncodeError> Shared::new_encoder(int width, int height) {
  auto made = Encoder::with_ltr(factory, width, height, fps, bitrate, link, sink);
  if (!made) {
    log::warn(kTarget, fmt::format("camera encoder: {}", made.error().message()));
    // Recording the error makes `on_frame` ignore later frames, so a failing encoder is not tried
    // again for each one.
    std::lock_guard lock(ended_mutex);
    ended = CameraEnded::error(made.error().message());
    return made.error();
  }
  encoding.emplace(Encoding{std::move(*made), width, height});
  return std::nullopt;
}

void Shared::on_frame(const Picture& picture, MediaTime pts) {
  {
    std::lock_guard lock(ended_mutex);
    if (ended) return;
  }
  if (picture.width < 2 || picture.height < 2) return;
  Picture even = picture;
  even.width &= ~1;
  even.height &= ~1;
  std::lock_guard lock(encoding_mutex);
  // Sizes are compared after rounding down, so 641 × 480 and 640 × 480 share one encoder.
  if (encoding && (encoding->width != even.width || encoding->height != even.height)) {
    log::info(kTarget, "camera frame size changed, new encoder", {{"width", even.width}, {"height", even.height}});
    encoding.reset();
  }
  if (!encoding && new_encoder(even.width, even.height)) return;
  if (auto done = encoding->encoder.encode(even, pts); !done) {
    const std::uint64_t count = failures.fetch_add(1) + 1;
    // Logs failure 1, then 100, 200 and so on, so that a lasting failure doesn't fill the log;
    // capture goes on.
    if (count == 1 || count % 100 == 0) log::warn(kTarget, done.error().message(), {{"count", count}});
  }
}

}  // namespace camera

CameraShare::CameraShare(std::shared_ptr<camera::Shared> shared, std::shared_ptr<camera::Running> running)
    : shared_(std::move(shared)), running_(std::move(running)) {}

// A defaulted assignment would release the old `Running` without `Running::stop`, and so could
// destroy its device here and block.
CameraShare& CameraShare::operator=(CameraShare&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
    running_ = std::move(other.running_);
  }
  return *this;
}

CameraShare::~CameraShare() { stop(); }

void CameraShare::stop() {
  // The move leaves `running_` null, so a second call, or the destructor of a moved-from share,
  // does nothing.
  if (running_) camera::Running::stop(std::move(running_));
  running_.reset();
}

std::expected<CameraShare, CameraError> CameraShare::start(camera::CameraBackend& backend, const std::string& id,
                                                           proto::control::Quality quality,
                                                           std::shared_ptr<LtrLink> link,
                                                           std::function<void(EncodedFrame)> sink,
                                                           encode::BackendFactory factory) {
  using namespace camera;
  const QualityTarget target = quality_target(quality);
  auto shared = std::make_shared<Shared>();
  shared->fps = target.fps;
  shared->bitrate = target.bitrate;
  shared->link = std::move(link);
  shared->sink = std::move(sink);
  shared->factory = std::move(factory);

  if (backend.permission() != kPermissionAllowed) return std::unexpected(CameraError::not_allowed());
  if (!backend.available()) return std::unexpected(CameraError::needs_v4l2());
  const auto formats = backend.formats(id);
  if (!formats) return std::unexpected(CameraError::no_camera(id));
  const auto chosen = choose_format(*formats, target.width, target.height, target.fps);
  if (!chosen) return std::unexpected(CameraError::no_format());
  auto device = backend.open(id);
  if (!device) return std::unexpected(CameraError::open(device.error()));

  auto running = std::make_shared<Running>();
  running->device = std::move(*device);
  // Set before the device starts, since frames may arrive before its `start` returns.
  running->callback = [shared](const Picture& picture, MediaTime pts) { shared->on_frame(picture, pts); };
  if (running->device->configure(chosen->index, chosen->duration, chosen->width, chosen->height) == Configured::Busy)
    log::warn(kTarget, "camera busy, capturing in its current format");
  // The device's callbacks hold the running state weakly: the device lives inside it.
  std::weak_ptr<Running> weak = running;
  const auto started = running->device->start(
      [weak](const Picture& picture, MediaTime pts) {
        if (auto r = weak.lock()) r->on_frame(picture, pts);
      },
      [weak](CameraEnded why) {
        if (auto r = weak.lock()) r->on_ended(std::move(why));
      });
  // Made before the checks: from here each early return destroys `share`, whose `stop` shuts the
  // device down.
  CameraShare share(shared, running);
  if (!started) return std::unexpected(CameraError::not_started(started.error()));
  if (!running->device->running()) {
    const auto why = running->end();
    return std::unexpected(CameraError::not_started(why ? why->message() : "unknown"));
  }
  // For the log only: 1001/30000 s gives 29.97, logged as 30.
  const double rate = chosen->duration.value > 0 ? static_cast<double>(chosen->duration.timescale) /
                                                       static_cast<double>(chosen->duration.value)
                                                 : 1.0;
  log::info(kTarget, "camera capture started",
            {{"camera", id},
             {"width", chosen->width},
             {"height", chosen->height},
             {"fps", std::clamp(static_cast<int>(std::lround(rate)), 1, 255)}});
  {
    // A frame may have made the encoder already, perhaps for another size, and that one is kept.
    // On failure this lock is released before `share` is destroyed; otherwise `stop` could wait
    // for a frame that is itself waiting for this lock.
    std::lock_guard lock(shared->encoding_mutex);
    if (!shared->encoding) {
      if (auto error = shared->new_encoder(static_cast<int>(chosen->width), static_cast<int>(chosen->height)))
        return std::unexpected(CameraError::encoder(*error));
    }
  }
  return share;
}

void CameraShare::request_keyframe() {
  // Encoding holds the same lock, so this waits for a frame in progress.
  std::lock_guard lock(shared_->encoding_mutex);
  if (shared_->encoding) shared_->encoding->encoder.request_keyframe();
}

std::optional<CameraEnded> CameraShare::ended() const {
  {
    std::lock_guard lock(shared_->ended_mutex);
    if (shared_->ended) return shared_->ended;
  }
  return running_ ? running_->end() : std::nullopt;
}

}  // namespace dovrin::video
