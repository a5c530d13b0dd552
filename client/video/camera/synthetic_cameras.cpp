/*
 * Plays cameras that draw their own frames, steered from outside through a shared
 * `SyntheticControl`. `open` makes a device for one of the fixed models, and its `start` launches
 * a thread whose loop in `run` takes queued events and delivers frames. A paced control lets the
 * clock release frames; otherwise each frame spends one unit of the budget that `allow_frames`
 * adds. Loop and control meet under the control's mutex and signal each other through `changed_`,
 * which also wakes callers waiting for a frame count.
 */
#include "client/video/camera/synthetic_cameras.h"

#include <atomic>
#include <thread>

#include "client/video/camera/camera_order.h"
#include "client/video/camera/synthetic_picture.h"
#include "runtime/thread.h"

namespace dovrin::video::camera {
namespace {

struct Model {
  CameraInfo info;
  std::vector<FormatInfo> formats;
};

// Takes rates, the faster first: `fps_range(60, 1)` spans 1/60 s to 1 s. Swapped arguments would
// give an inverted range, which the format choice ignores.
FrameRange fps_range(std::int32_t fastest, std::int32_t slowest) { return {{1, fastest}, {1, slowest}}; }

// Found in this order; the list shows the built-in one first.
const std::vector<Model>& models() {
  static const std::vector<Model> all = {
      {{std::string(kSyntheticExternal), "Synthetic External Camera", false},
       {{1920, 1080, {fps_range(30, 30)}},
        {1280, 720, {{{1001, 30000}, {1001, 30000}}, fps_range(15, 15)}},
        {640, 360, {fps_range(60, 1)}}}},
      {{std::string(kSyntheticBuiltIn), "Synthetic Built-in Camera", true},
       {{1280, 720, {fps_range(30, 1)}}, {640, 480, {fps_range(30, 5)}}, {1920, 1080, {fps_range(15, 15)}}}},
  };
  return all;
}

// The pointer stays valid because the models live in a constant static vector; devices keep a
// reference into it.
const Model* find(const std::string& id) {
  for (const auto& m : models())
    if (m.info.id == id) return &m;
  return nullptr;
}

}  // namespace

class SyntheticDevice final : public CameraDevice {
 public:
  // Starts out in the model's first format at its shortest duration, so a device whose `configure`
  // reports Busy still has a format to run in. This needs at least one format with one range in
  // each model.
  SyntheticDevice(std::shared_ptr<SyntheticControl> control, const Model& model)
      : control_(std::move(control)),
        width_(static_cast<int>(model.formats[0].width)),
        height_(static_cast<int>(model.formats[0].height)),
        duration_(model.formats[0].ranges[0].min_duration),
        model_(model) {}

  Configured configure(std::size_t format_index, MediaTime duration, std::uint32_t width,
                       std::uint32_t height) override {
    // The index is only checked against the model; the frames take the size and duration passed
    // in, whatever that format says.
    if (control_->busy || format_index >= model_.formats.size()) return Configured::Busy;
    std::lock_guard lock(control_->mutex_);
    duration_ = duration;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    return Configured::Done;
  }

  std::expected<void, std::string> start(FrameFn on_frame, EndedFn on_ended) override {
    if (control_->start_error) return std::unexpected(*control_->start_error);
    // Success without capture: `running()` stays false, which `CameraShare::start` turns into a
    // "did not start" error.
    if (control_->not_running) return {};
    // Set before the thread exists, because an event already queued can end capture at once, and
    // its false must not be overwritten.
    running_ = true;
    auto thread = rt::try_spawn_named("dovrin.camera", [this, on_frame = std::move(on_frame),
                                                        on_ended = std::move(on_ended)] { run(on_frame, on_ended); });
    if (!thread) {
      running_ = false;
      return std::unexpected(thread.error().message());
    }
    thread->on_stop([this] {  // a frame in progress completes first
      {
        // Set under the mutex so that the loop can't miss it between testing its wake condition
        // and going to sleep.
        std::lock_guard lock(control_->mutex_);
        quit_ = true;
      }
      control_->changed_.notify_all();
    });
    thread_ = std::move(*thread);
    return {};
  }

  bool running() const override { return running_; }
  bool connected() const override { return connected_; }

 private:
  void run(const FrameFn& on_frame, const EndedFn& on_ended) {
    std::unique_lock lock(control_->mutex_);
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t number = 0;; ++number) {
      const auto frame_due = [&] {
        return control_->paced_ ? std::chrono::steady_clock::now() >= next : control_->budget_ > 0;
      };
      const auto wake = [&] { return quit_ || !control_->events_.empty() || frame_due(); };
      if (control_->paced_)
        control_->changed_.wait_until(lock, next, wake);
      else
        control_->changed_.wait(lock, wake);
      if (quit_) break;
      if (!control_->events_.empty()) {
        auto event = std::move(control_->events_.front());
        control_->events_.pop_front();
        if (event.kind == SyntheticControl::Event::Kind::Resize) {
          width_ = event.width;
          height_ = event.height;
          // A resize uses up no frame number, so timestamps go on without a gap. At frame 0 the
          // unsigned number wraps around and the loop's increment brings it back to 0.
          --number;
          continue;
        }
        // The flags change before the callback, so whoever hears of the end already sees the
        // device as stopped.
        running_ = false;
        if (event.ended->kind == CameraEnded::Kind::Disconnected) connected_ = false;
        // Unlocked because the callback may use the control, which takes the same mutex.
        lock.unlock();
        on_ended(*event.ended);
        return;
      }
      if (!frame_due()) {
        --number;
        continue;
      }
      if (!control_->paced_) --control_->budget_;
      // Counts from the previous due time rather than from now, so a late frame doesn't shift the
      // ones after it. 1/30 s adds 33333333 ns.
      next += std::chrono::nanoseconds(std::chrono::seconds(duration_.value)) / std::max(duration_.timescale, 1);
      const auto image = draw_synthetic_frame(number, width_, height_);
      // Computed from the frame number, so no rounding builds up: at 1001/30000 s, frame 30 is
      // stamped 30030/30000, or 1.001 s.
      const MediaTime pts{static_cast<std::int64_t>(number) * duration_.value, duration_.timescale};
      // Counted before the hold below, so `wait_taken` can tell that a frame is in flight while
      // `hold_frames` keeps it from being delivered.
      ++control_->taken_;
      control_->changed_.notify_all();
      // Waits for the release alone and not for `quit_`: a held frame is still delivered after a
      // stop request, and the thread can't end before `release_frames`.
      control_->changed_.wait(lock, [&] { return !control_->held_; });
      const auto delay = control_->delay_;
      // The delay and the callback run unlocked, so the control stays usable while a slow frame is
      // on its way.
      lock.unlock();
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      on_frame(image.picture(), pts);
      lock.lock();
      // Counted only after the callback returned, so `wait_delivered` also means that the receiver
      // has finished with the frame.
      ++control_->delivered_;
      control_->changed_.notify_all();
    }
  }

  std::shared_ptr<SyntheticControl> control_;
  // Under the control's mutex once capture runs.
  int width_, height_;
  MediaTime duration_;
  bool quit_ = false;
  const Model& model_;
  std::atomic<bool> running_ = false;
  std::atomic<bool> connected_ = true;
  rt::NamedThread thread_;  // last: stopped and joined first
};

std::shared_ptr<SyntheticControl> SyntheticControl::paced() {
  auto control = std::make_shared<SyntheticControl>();
  control->paced_ = true;
  return control;
}

// Adds to what is left of the budget, so frames allowed before capture starts are not lost.
void SyntheticControl::allow_frames(std::uint64_t count) {
  {
    std::lock_guard lock(mutex_);
    budget_ += count;
  }
  changed_.notify_all();
}

void SyntheticControl::slow_frames(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void SyntheticControl::hold_frames() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void SyntheticControl::release_frames() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

// Events wait in the queue in order, and the loop takes them ahead of any frame that is due.
void SyntheticControl::push(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void SyntheticControl::resize(int width, int height) { push({Event::Kind::Resize, width, height, std::nullopt}); }
void SyntheticControl::disconnect() { push({Event::Kind::End, 0, 0, CameraEnded::disconnected()}); }
void SyntheticControl::fail(std::string text) { push({Event::Kind::End, 0, 0, CameraEnded::error(std::move(text))}); }
void SyntheticControl::stop() { push({Event::Kind::End, 0, 0, CameraEnded::stopped()}); }

// `count` is compared with the running total, not with the frames since this call; false means
// that the limit passed first.
bool SyntheticControl::wait_delivered(std::uint64_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return delivered_ >= count; });
}

bool SyntheticControl::wait_taken(std::uint64_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return taken_ >= count; });
}

std::uint64_t SyntheticControl::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

SyntheticCameras::SyntheticCameras(std::shared_ptr<SyntheticControl> control) : control_(std::move(control)) {}

std::uint8_t SyntheticCameras::permission() { return control_->permission; }

// There is nothing to ask, so `done` runs on the caller's thread before this returns.
void SyntheticCameras::request_permission(std::function<void()> done) { done(); }

bool SyntheticCameras::available() { return control_->available; }

std::vector<CameraInfo> SyntheticCameras::cameras() {
  std::vector<CameraInfo> found;
  for (const auto& m : models()) found.push_back(m.info);
  return built_in_first(std::move(found));
}

std::optional<std::vector<FormatInfo>> SyntheticCameras::formats(const std::string& id) {
  const auto* model = find(id);
  if (!model) return std::nullopt;
  return model->formats;
}

std::expected<std::unique_ptr<CameraDevice>, std::string> SyntheticCameras::open(const std::string& id) {
  const auto* model = find(id);
  if (!model) return std::unexpected("no such device");
  // An unknown id is reported ahead of the error set on the control.
  if (control_->open_error) return std::unexpected(*control_->open_error);
  return std::make_unique<SyntheticDevice>(control_, *model);
}

}  // namespace dovrin::video::camera
