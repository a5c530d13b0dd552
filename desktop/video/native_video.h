#pragma once
// Native video: camera tiles that a window draws in layers under its page instead of in the page. The
// video routing offers camera frames to it first and resets a window's tiles when its page subscribes
// anew. Until the layers exist, `NoNativeVideo` stands for a shell whose windows show no native tile,
// so every frame goes on to the page.

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/video/reassemble/reassembler.h"

namespace dovrin::desktop::video {

class NativeVideo {
 public:
  virtual ~NativeVideo() = default;
  // Drops every native tile of the window labelled `label` (its page subscribed again). Any thread.
  virtual void reset(std::string_view label) = 0;
  // Offers a camera frame of `user` for the window labelled `label`. None when that window shows no
  // native tile for the user: the frame is left as it was. Otherwise the frame is consumed and the
  // answer says whether it reached the tile's decoder. Called on the video thread; must not block.
  virtual std::optional<bool> frame(std::string_view label, std::uint32_t user,
                                    ::dovrin::video::reassemble::Frame& frame) = 0;
};

// No window shows a native tile.
class NoNativeVideo final : public NativeVideo {
 public:
  void reset(std::string_view) override {}
  std::optional<bool> frame(std::string_view, std::uint32_t, ::dovrin::video::reassemble::Frame&) override {
    return std::nullopt;
  }
};

}  // namespace dovrin::desktop::video
