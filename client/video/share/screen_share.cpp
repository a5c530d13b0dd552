/*
 * Feeds captured pictures to an encoder and passes the encoded frames to the caller's `send`. Two
 * paths lead to the encoder: `on_frame` for new pictures and `repeat_once`, which a thread calls
 * about every 50 ms. Both hold `last_mutex` through the encode, so no repeat can slip in between a
 * new picture and its record in `last`. `start` sets up the encoder, the capture and the thread in
 * that order.
 */
#include "client/video/share/screen_share.h"

#include <limits>
#include <thread>

#include "runtime/log.h"

namespace dovrin::video {

namespace share {

namespace {

constexpr std::string_view kTarget = "client::video::share";
constexpr auto kRepeatPass = std::chrono::milliseconds(50);
constexpr auto kRepeatAge = std::chrono::milliseconds(100);

}  // namespace

std::uint32_t bitrate_for(std::uint8_t fps) { return fps >= 60 ? 10'000'000 : 6'000'000; }

MediaTime advance(MediaTime pts, rt::Duration elapsed) {
  const __int128 scale = std::max<std::int32_t>(pts.timescale, 1);
  // A negative `elapsed` counts as no time passed, so the result never moves backwards.
  const __int128 nanos = std::max<__int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(), 0);
  // Worked out in 128 bits, since nanoseconds times scale can pass 64. At a scale of 90,000, 120
  // ms gives 10,800 ticks; 5 µs gives 0, which is raised to 1 so that the time still moves.
  const __int128 ticks = std::max<__int128>(nanos * scale / 1'000'000'000, 1);
  const __int128 value = std::min<__int128>(__int128{pts.value} + ticks, std::numeric_limits<std::int64_t>::max());
  return {static_cast<std::int64_t>(value), pts.timescale};
}

void Shared::encode(const capture::Frame& frame, MediaTime pts) {
  std::lock_guard lock(encoder_mutex);
  if (auto done = encoder.encode(frame.picture(), pts); !done) {
    const std::uint64_t count = errors.fetch_add(1) + 1;
    if (count == 1 || count % 100 == 0) log::warn(kTarget, done.error().message(), {{"errors", count}});
  }
}

void Shared::on_frame(std::shared_ptr<const capture::Frame> frame, MediaTime pts) {
  std::lock_guard lock(last_mutex);
  encode(*frame, pts);
  // Kept even when the encode failed. The clock is read after the encode, so the age tested in
  // `repeat_once` starts there.
  last = Last{std::move(frame), pts, clock->now()};
}

bool Shared::repeat_once() {
  std::lock_guard lock(last_mutex);
  bool want_key = false;
  {
    // Held just for this question: `encode` locks the same mutex below, and one thread must not
    // lock a `std::mutex` twice.
    std::lock_guard encoder_lock(encoder_mutex);
    want_key = encoder.want_key();
  }
  if (!last || !want_key) return false;
  const rt::Instant now = clock->now();
  if (now - last->at < kRepeatAge) return false;
  // Needs the old `at`, so it comes before the update; each repeat then adds just the time since
  // the last encode.
  last->pts = advance(last->pts, now - last->at);
  last->at = now;
  encode(*last->frame, last->pts);
  return true;
}

}  // namespace share

std::expected<ScreenShare, ShareError> ScreenShare::start(const capture::Target& target, std::uint8_t fps,
                                                          FrameSend send, const encode::BackendFactory& factory,
                                                          const rt::Clock& clock) {
  auto sink = [send = std::move(send)](EncodedFrame f) {
    send(OutFrame{std::nullopt, std::move(f.data), std::move(f.parameter_sets), f.ts, f.key, false});
  };
  auto encoder = Encoder::with_ltr(factory, static_cast<int>(target.size.width), static_cast<int>(target.size.height),
                                   fps, share::bitrate_for(fps), nullptr, std::move(sink));
  if (!encoder) return std::unexpected(ShareError{encoder.error()});

  ScreenShare share;
  share.shared_ = std::make_shared<share::Shared>(std::move(*encoder), clock);
  // The callback shares ownership of `Shared` instead of pointing into `share`, because a
  // `ScreenShare` can be moved while the capture runs.
  auto capture = capture::Capture::start(
      target, fps, [shared = share.shared_](std::shared_ptr<const capture::Frame> frame, MediaTime pts) {
        shared->on_frame(std::move(frame), pts);
      });
  if (!capture) return std::unexpected(ShareError{std::move(capture.error())});
  share.capture_.emplace(std::move(*capture));

  share.stop_ = std::make_shared<std::atomic<bool>>(false);
  auto repeat = rt::try_spawn_named("share-repeat", [shared = share.shared_, stop = share.stop_] {
    while (!stop->load()) {
      std::this_thread::sleep_for(share::kRepeatPass);
      // Checked again because the stop may come during the sleep.
      if (!stop->load()) shared->repeat_once();
    }
  });
  if (repeat) {
    share.repeat_ = std::move(*repeat);
    share.repeat_.on_stop([stop = share.stop_] { stop->store(true); });
  } else {
    log::warn("client::video::share", "the share runs without repeats", {{"error", repeat.error().message()}});
  }
  return share;
}

ScreenShare::~ScreenShare() {
  // Does nothing when `start` failed before a capture existed.
  capture_.reset();
  repeat_.stop_and_join();
}

// Waits for an encode in progress. On a still screen the repeat thread then picks the request up.
// A moved-from share has a null `shared_` and must not be asked.
void ScreenShare::request_keyframe() {
  std::lock_guard lock(shared_->encoder_mutex);
  shared_->encoder.request_keyframe();
}

std::optional<capture::Ended> ScreenShare::ended() const { return capture_ ? capture_->ended() : std::nullopt; }

}  // namespace dovrin::video
