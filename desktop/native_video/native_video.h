#pragma once
// Camera tiles drawn by the shell under a window's transparent page. The page says where each tile
// lies (the command native_video_layout); the video thread offers each camera frame of a user that has
// a tile to that tile's decoder, whose worker decodes it and hands the newest picture to the main
// thread, which draws it in the window's host area and tells the page once that the tile shows.
//
//   auto native = std::make_shared<NativeVideo>(shell, gtk_host_finder(shell));
//   video::VideoChannel frames(native);                            // camera frames meet it first
//   hooks.native_video_layout = [native](auto& w, auto l) { return native->layout(w, std::move(l)); };
//
// When a decoder cannot be set up, the tile goes, the page gets {"user":N,"shown":false} and the frames
// of that user go to the page again. Log target "dovrin_desktop::native_video::gtk".

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/native_video/host_area.h"
#include "desktop/native_video/records/layout.h"
#include "desktop/shell/window_shell.h"
#include "desktop/video/native_video.h"

namespace dovrin::desktop::native_video {

inline constexpr std::string_view kTarget = "dovrin_desktop::native_video::gtk";

class NativeVideo final : public video::NativeVideo {
 public:
  // `shell` posts to the main thread and sends the notes; it must outlive this object's use. `hosts`
  // finds a window's host area on the main thread.
  NativeVideo(WindowShell& shell, HostFinder hosts);
  ~NativeVideo() override;
  NativeVideo(const NativeVideo&) = delete;
  NativeVideo& operator=(const NativeVideo&) = delete;

  // The command's body: hands the layout of `window` to the main thread, where it is applied; fails
  // only when it cannot be handed over, with the window shell's text. Any thread.
  std::expected<void, std::string> layout(std::string_view window, Layout layout);
  // Forgets every decoder of the window now and its tiles on the main thread. Any thread.
  void reset(std::string_view label) override;
  // Forgets every decoder of the window now and its whole host drawing on the main thread (at once
  // when the loop has ended: then only call it on the main thread).
  void destroyed(std::string_view label);
  // Offers a camera frame to the decoder of (label, user): none when there is none; true when it was
  // queued for decoding; false when it was dropped (waiting for a key frame, an empty or refused access
  // unit, or a decoder that could not be set up). Video thread; never decodes.
  std::optional<bool> frame(std::string_view label, std::uint32_t user,
                            ::dovrin::video::reassemble::Frame& frame) override;

  // Waits until every decoder of the window has decoded what was queued (tests and measurements).
  void wait_idle(std::string_view label);

  // Runs after a failed decoder released its lock and before the fall-back looks at the decoder table
  // (lets tests put a layout in between). Set before frames flow.
  void set_before_fall_back(std::function<void()> hook);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dovrin::desktop::native_video
