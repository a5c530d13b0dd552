/*
 * Starts a stream on the target's source and ties it to the life of a Capture, while a slot shared
 * with the source carries the reason when the stream ends by itself.
 */
#include "client/video/capture/capture.h"

#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::video::capture {

namespace {

constexpr std::string_view kTarget = "client::video::capture";

}  // namespace

// Logs before locking, so the mutex covers only the move; a later call replaces the earlier
// reason.
void EndedSlot::set(Ended ended) {
  log::info(kTarget, "screen capture ended", {{"ended", ended.debug()}});
  std::lock_guard lock(mutex_);
  ended_ = std::move(ended);
}

std::optional<Ended> EndedSlot::get() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::expected<Capture, CaptureError> Capture::start(const Target& target, std::uint8_t fps, FrameFn on_frame) {
  if (!target.source) return std::unexpected(CaptureError::not_allowed());
  if (fps == 0) fps = 1;
  auto ended = std::make_shared<EndedSlot>();
  // TRY returns the source's error from here, so the line below is logged for a started stream
  // only.
  auto stream = TRY(target.source->start(target.size, fps, std::move(on_frame), ended));
  log::info(kTarget, "screen capture started",
            {{"width", target.size.width},
             {"height", target.size.height},
             {"fps", int{fps}},
             {"source", target.source->describe()}});
  return Capture(std::move(stream), std::move(ended), target.size);
}

Capture::~Capture() {
  if (!stream_) return;  // moved from
  // Reset by hand, so that the stream is gone before the log says so; `ended_` is still alive
  // meanwhile.
  stream_.reset();
  log::info(kTarget, "screen capture stopped");
}

}  // namespace dovrin::video::capture
