#pragma once
// The probe's stand-in for a camera or a screen share: seeded access units at the stream's frame rate
// and bit rate, passed through the encoder's real output handling and handed to the session once the
// own stream is confirmed (the video thread reports its sender). Key-frame requests make the next frame
// a key frame; for the camera, the long-term-reference link decides refresh frames and tokens as the
// encoder would.
//
//   camera:sd  2,500-byte frames at 30 fps      camera:hd  6,250-byte frames at 30 fps
//   screen:FPS 6 Mbit/s below 60 fps, 10 Mbit/s from 60 fps

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/session/voice_session.h"
#include "client/video/encode/encoded_frame.h"

namespace dovrin::voiceprobe {

// FNV-1a 64 of `bytes`, as the probe prints it (16 hex digits).
std::string fnv_hex(std::span<const std::uint8_t> bytes);

class SyntheticVideo {
 public:
  // "camera:sd", "camera:hd" or "screen:FPS" (1 to 240); nothing otherwise.
  static std::optional<SyntheticVideo> parse(std::string_view spec);

  // The command that turns the stream on.
  session::SessionCmd start_command() const;
  // Sends no more than `frames` frames in all; the session stays up.
  void limit(std::uint32_t frames) { limit_ = frames; }
  // Notes confirmations and key-frame requests.
  void on_event(const session::SessionEvent& event);
  // Sends the frames due at `now`; `print` gets each "video_sent" line's members writer.
  void tick(std::chrono::steady_clock::time_point now, session::SessionSender& sender,
            const std::function<void(const video::EncodedFrame&, proto::control::Stream)>& sent);

 private:
  proto::control::Stream stream_ = proto::control::Stream::Camera;
  proto::control::Quality quality_ = proto::control::Quality::Sd;
  std::uint32_t fps_ = 30;
  std::size_t frame_bytes_ = 0;
  bool confirmed_ = false;
  bool want_key_ = true;
  std::uint32_t index_ = 0;
  std::optional<std::uint32_t> limit_;
  std::optional<std::chrono::steady_clock::time_point> next_;
};

}  // namespace dovrin::voiceprobe
