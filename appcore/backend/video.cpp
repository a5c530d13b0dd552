// Screen share, picker and camera commands.

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "runtime/log.h"

namespace dovrin::appcore {

namespace {

constexpr std::string_view kLog = "appcore::backend";

// Destroys a capture away from the caller, since that may block while the device stops. The object
// sits behind a shared pointer because two callbacks need it: the thread's body, and the one for a
// thread that cannot start, which destroys it there instead. A null object starts no thread.
template <typename T>
void drop_off(std::unique_ptr<T> object, const backend::Launcher& launcher) {
  if (!object) return;
  auto shared = std::make_shared<std::unique_ptr<T>>(std::move(object));
  launcher.launch(
      "capture-stop", [shared] { shared->reset(); }, [shared](std::error_code) { shared->reset(); });
}

}  // namespace

void backend::drop_off_thread(std::unique_ptr<screen::Share> share, const Launcher& launcher) {
  drop_off(std::move(share), launcher);
}

void backend::drop_off_thread(std::unique_ptr<camera::Capture> capture, const Launcher& launcher) {
  // Runs on the calling thread, so forwarding is already off while the device may take longer to
  // stop.
  if (capture) capture->stop_forwarding();
  drop_off(std::move(capture), launcher);
}

void Backend::drop_share() { backend::drop_off_thread(std::move(share_), launcher_); }

void Backend::drop_camera() { backend::drop_off_thread(std::move(camera_), launcher_); }

// Each request raises the generation, and the answer carries the number it was asked under, so an
// answer from an earlier picker can be told apart. The previous pick is forgotten at once, even if
// the user then picks nothing.
void Backend::pick_share() {
  const std::uint64_t generation = ++pick_gen_;
  picked_.reset();
  // Holds its own copies of the sender and the wake handle instead of `this`, so the picker can
  // call it later, from whichever thread it likes.
  auto done = [tx = results_tx_, wake = wake_, generation](screen::PickOutcome outcome) mutable {
    (void)tx.send(Bg{Bg::Picked{generation, std::move(outcome)}});
    if (wake && *wake) (*wake)();
  };
  if (!setup_.pick) {
    done(std::string(screen::kNoCapture));
    return;
  }
  setup_.pick(std::move(done));
}

void Backend::start_share(std::uint8_t fps) {
  // Takes the pick out at once, so it serves a single start: even one that ends in "not connected"
  // uses it up, and the next needs a new pick.
  auto target = std::exchange(picked_, std::nullopt);
  ++share_gen_;
  share_error_.reset();
  // The running share goes before the checks below, so a start that fails them still ends it.
  drop_share();
  std::optional<session::SessionSender> sender;
  if (session_) sender = session_->sender();
  if (!sender) {
    share_error_ = "not connected";
    return;
  }
  if (!target) {
    share_error_ = "nothing was picked to share";
    return;
  }
  // The starter may block, so it runs on its own thread with everything it needs moved or copied
  // in. The generation is fixed here: if a second start raises it from 4 to 5, the first one's
  // result still says 4.
  auto job = [start = setup_.start_share, target = std::move(*target), fps, sender = std::move(*sender),
              tx = results_tx_, wake = wake_, generation = share_gen_]() mutable {
    std::expected<std::unique_ptr<screen::Share>, std::string> result =
        start ? start(std::move(target), fps, std::move(sender)) : std::unexpected(std::string(screen::kNoCapture));
    if (!result) log::warn(kLog, fmt::format("screen capture failed: {}", result.error()));
    (void)tx.send(Bg{Bg::Share{generation, std::move(result)}});
    if (wake && *wake) (*wake)();
  };
  // A thread that cannot start is reported by the same kind of message, with the same generation,
  // as a capture that failed.
  launch("capture-start", std::move(job), [generation = share_gen_](std::error_code error) {
    return Bg{Bg::Share{generation, std::unexpected(fmt::format("spawn capture thread: {}", error.message()))}};
  });
}

// Raising both generations outdates a start still on its thread and a picker still open, neither
// of which can be called back from here.
void Backend::stop_share() {
  ++share_gen_;
  share_error_.reset();
  drop_share();
  picked_.reset();
  ++pick_gen_;
}

void Backend::start_camera(Command::StartCamera&& command) {
  ++camera_gen_;
  camera_error_.reset();
  drop_camera();
  std::optional<session::SessionSender> sender;
  if (session_) sender = session_->sender();
  if (!sender) {
    camera_error_ = "not connected";
    return;
  }
  camera::StartRequest request{.device = std::move(command.device), .quality = command.quality, .preview = {}};
  // The preview is optional: without a sink, or with user id 0, the camera starts all the same and
  // just shows no local picture.
  if (video_sink_ && command.user_id != 0) request.preview = camera::Preview{command.user_id, video_sink_};
  auto job = [start = setup_.start_camera, request = std::move(request), sender = std::move(*sender), tx = results_tx_,
              wake = wake_, generation = camera_gen_]() mutable {
    // Copied first because the request is moved into the starter, while the warning below still
    // needs the quality.
    const auto quality = request.quality;
    std::expected<std::unique_ptr<camera::Capture>, std::string> result =
        start ? start(std::move(request), std::move(sender)) : std::unexpected(std::string("no camera on this system"));
    if (!result) {
      log::warn(kLog, fmt::format("camera failed: {}", result.error()),
                {{"quality", quality == proto::control::Quality::Hd ? "Hd" : "Sd"}});
    }
    (void)tx.send(Bg{Bg::Camera{generation, std::move(result)}});
    if (wake && *wake) (*wake)();
  };
  launch("camera-start", std::move(job), [generation = camera_gen_](std::error_code error) {
    return Bg{Bg::Camera{generation, std::unexpected(fmt::format("spawn camera thread: {}", error.message()))}};
  });
}

void Backend::stop_camera() {
  ++camera_gen_;
  camera_error_.reset();
  drop_camera();
}

// Carries no generation, unlike the starts. Without a lister the answer is a default `CameraList`:
// no cameras, and access 3, so the empty list does not read as a denied permission.
void Backend::list_cameras() {
  auto job = [list = setup_.list_cameras, tx = results_tx_, wake = wake_]() mutable {
    camera::CameraList listed = list ? list() : camera::CameraList{};
    (void)tx.send(Bg{Bg::Ready{Event::CamerasListed{std::move(listed.cameras), listed.access}}});
    if (wake && *wake) (*wake)();
  };
  launch("cameras", std::move(job), {});
}

}  // namespace dovrin::appcore
