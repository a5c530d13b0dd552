#pragma once
// The video thread's commands and the outgoing frames handed to it.
//
// The session loop sends the state changes (watching, sharing, camera, cameras received) and the
// sender feedback relayed by the server; the camera and the screen share send their encoded frames
// through the session handle. Frames travel on a queue of their own so that a burst of them can never
// crowd out a command.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "proto/enums.h"

namespace dovrin::video {

using proto::control::Quality;
using proto::control::Stream;

// One encoded outgoing frame.
struct OutFrame {
  std::optional<std::int64_t> ltr_token;                    // camera only
  std::vector<std::uint8_t> data;                           // the access unit
  std::optional<std::vector<std::uint8_t>> parameter_sets;  // with key frames
  std::uint32_t ts = 0;                                     // 90 kHz
  bool key = false;
  bool ltr = false;  // a long-term-reference refresh (camera only)
  bool operator==(const OutFrame&) const = default;
};

struct VideoMsg {
  struct Watch {  // the user whose screen is watched; none to stop
    std::optional<std::uint32_t> user;
  };
  struct Sharing {  // the own screen share started at this frame rate; none when it stops
    std::optional<std::uint8_t> fps;
  };
  struct ScreenFrame {
    OutFrame frame;
  };
  struct Camera {  // the own camera is on at this quality; none when off
    std::optional<Quality> quality;
  };
  struct CameraFrame {
    OutFrame frame;
  };
  struct Cameras {  // the cameras to receive
    std::vector<std::uint32_t> users;
  };
  struct RestartCameras {  // cameras whose reception starts over
    std::vector<std::uint32_t> users;
  };
  struct Resend {  // receivers miss these fragments of an own frame
    Stream stream = Stream::Screen;
    std::uint16_t frame = 0;
    std::vector<std::uint16_t> frags;
  };
  struct Acked {  // receivers acknowledged an own frame
    Stream stream = Stream::Screen;
    std::uint16_t frame = 0;
  };

  using Variant =
      std::variant<Watch, Sharing, ScreenFrame, Camera, CameraFrame, Cameras, RestartCameras, Resend, Acked>;
  Variant value;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&(!std::is_same_v<std::remove_cvref_t<T>, VideoMsg>)VideoMsg(T&& v)
      : value(std::forward<T>(v)) {}

  // Encoded frames go to the frames queue, everything else to the commands queue.
  bool is_frame() const {
    return std::holds_alternative<ScreenFrame>(value) || std::holds_alternative<CameraFrame>(value);
  }
};

}  // namespace dovrin::video
