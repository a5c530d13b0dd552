/*
 * Turns a short text spec into a steady flow of made-up H.264 frames for a session. Parsing fixes
 * the stream, frame rate and frame size; after that the object is driven by two calls that share
 * its flags. Session events set the confirmed and key-frame flags, and each tick reads them,
 * builds the due frames and passes them through the encoder's output step, whose callback hands
 * them to the sender. Ticks send nothing until an event has reported the stream's own sender.
 */
#include "tools/voiceprobe/synthetic_video.h"

#include <charconv>

#include <fmt/format.h>

#include "client/video/encode/output.h"

namespace dovrin::voiceprobe {

namespace {

using proto::control::Stream;

// A fixed parameter-set pair (High profile, level 3.1) for the key frames' configuration record.
constexpr std::uint8_t kSps[] = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
constexpr std::uint8_t kPps[] = {0x68, 0xEB, 0xE3, 0xCB};

// Builds one length-prefixed NAL unit: a 4-byte big-endian length, the header byte, then filler.
// The minimum of 6 bytes leaves room for the header and one filler byte. A 2,500-byte frame stores
// the length 2496, since the prefix doesn't count itself.
std::vector<std::uint8_t> access_unit(std::uint32_t index, std::size_t bytes, bool key) {
  std::vector<std::uint8_t> au(std::max<std::size_t>(bytes, 6));
  const auto nal = static_cast<std::uint32_t>(au.size() - 4);
  au[0] = static_cast<std::uint8_t>(nal >> 24);
  au[1] = static_cast<std::uint8_t>(nal >> 16);
  au[2] = static_cast<std::uint8_t>(nal >> 8);
  au[3] = static_cast<std::uint8_t>(nal);
  au[4] = key ? 0x65 : 0x41;  // IDR slice, or a plain slice
  // Seeding from the index alone makes a frame repeatable: the same index, size and key flag give
  // the same bytes in every run, so hashes can be compared.
  std::uint32_t x = index * 2654435761u + 1;
  for (std::size_t i = 5; i < au.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    au[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return au;
}

}  // namespace

// Empty input returns the starting value, cbf29ce484222325. The zero padding keeps the width at 16
// digits.
std::string fnv_hex(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const auto b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return fmt::format("{:016x}", h);
}

std::optional<SyntheticVideo> SyntheticVideo::parse(std::string_view spec) {
  SyntheticVideo v;
  if (spec == "camera:sd" || spec == "camera:hd") {
    v.stream_ = Stream::Camera;
    v.quality_ = spec == "camera:hd" ? proto::control::Quality::Hd : proto::control::Quality::Sd;
    v.fps_ = 30;
    v.frame_bytes_ = (spec == "camera:hd" ? 1'500'000 : 600'000) / 8 / 30;
    return v;
  }
  if (!spec.starts_with("screen:")) return std::nullopt;
  const auto text = spec.substr(7);
  std::uint32_t fps = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fps);
  // Requiring the number to end where the text ends rejects "screen:30x"; "screen:" alone fails in
  // from_chars. Ruling out 0 also protects the division below.
  if (ec != std::errc() || end != text.data() + text.size() || fps == 0 || fps > 240) return std::nullopt;
  v.stream_ = Stream::Screen;
  v.fps_ = fps;
  v.frame_bytes_ = (fps >= 60 ? 10'000'000 : 6'000'000) / 8 / fps;
  return v;
}

session::SessionCmd SyntheticVideo::start_command() const {
  if (stream_ == Stream::Camera) return session::SessionCmd::CameraOn{quality_};
  return session::SessionCmd::StartShare{static_cast<std::uint8_t>(std::min<std::uint32_t>(fps_, 255))};
}

void SyntheticVideo::on_event(const session::SessionEvent& event) {
  if (const auto* r = event.get_if<session::SessionEvent::VideoReport>(); r && r->report) {
    // Only the report for this object's own stream counts. Once set, the flag stays set, even if a
    // later report lacks the sender.
    if (stream_ == Stream::Camera ? r->report->camera_sender.has_value() : r->report->screen_sender.has_value()) {
      confirmed_ = true;
    }
  }
  // Requests are remembered even before confirmation, and several arriving before the next frame
  // yield a single key frame.
  if (stream_ == Stream::Camera && event.get_if<session::SessionEvent::CameraKeyframe>()) want_key_ = true;
  if (stream_ == Stream::Screen && event.get_if<session::SessionEvent::ScreenKeyframe>()) want_key_ = true;
}

void SyntheticVideo::tick(std::chrono::steady_clock::time_point now, session::SessionSender& sender,
                          const std::function<void(const video::EncodedFrame&, Stream)>& sent) {
  if (!confirmed_) return;
  // The schedule starts at the first tick after confirmation, so the wait before it creates no
  // backlog.
  if (!next_) next_ = now;
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps_));
  // A late tick catches up by sending every missed frame at once. At 30 fps, a tick 100 ms after
  // the due time sends four, due at about 0, 33, 67 and 100 ms.
  while (*next_ <= now && (!limit_ || index_ < *limit_)) {
    *next_ += period;
    const bool camera = stream_ == Stream::Camera;
    const auto& link = sender.ltr();
    const bool refresh = camera && link && link->take().refresh;
    const bool key = want_key_;
    want_key_ = false;
    video::encode::OutputRecord record;
    record.data = access_unit(index_, frame_bytes_, key);
    record.has_format = true;
    record.sps.emplace(std::begin(kSps), std::end(kSps));
    record.pps.emplace(std::begin(kPps), std::end(kPps));
    // Time comes from the frame count, not the clock: index 45 at 30 fps is 45/30, or 1.5 s,
    // however late the tick ran.
    record.pts_value = index_;
    record.pts_timescale = static_cast<std::int32_t>(fps_);
    // Tokens start at 1 for the first frame.
    if (camera) record.ltr_token = index_ + 1;
    // A key frame takes precedence, so a refresh asked for at the same time isn't marked.
    if (refresh && !key) record.frame_ref = video::encode::kRefreshFrameRef;
    ++index_;
    video::encode::Callback callback{[&](video::EncodedFrame frame) {
                                       // This must run before the moves below, which take the
                                       // frame's data and parameter sets away.
                                       sent(frame, stream_);
                                       video::OutFrame out{camera ? frame.ltr_token : std::nullopt,
                                                           std::move(frame.data),
                                                           std::move(frame.parameter_sets),
                                                           frame.ts,
                                                           frame.key,
                                                           camera && frame.ltr};
                                       if (camera) {
                                         sender.send_camera_frame(std::move(out));
                                       } else {
                                         sender.send_frame(std::move(out));
                                       }
                                     },
                                     camera ? link : nullptr};
    video::encode::output(callback, record);
  }
}

}  // namespace dovrin::voiceprobe
