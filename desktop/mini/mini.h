#pragma once
// The mini logic's shared flags: the core loop publishes the call and video flags, the main thread
// counts the main window's focus changes, and `opened` says that the compact window exists because the
// mini logic opened it. Every field is atomic; none is under a lock.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace dovrin::appcore {
struct AppState;
}

namespace dovrin::desktop::mini {

// Log target of the mini logic.
inline constexpr const char* kMiniTarget = "dovrin_desktop::mini";

// How long the focus must stay away before the compact window opens.
inline constexpr std::chrono::milliseconds kMiniDelay{250};

// The three flags the core loop reads from the core on every pass, in this order.
struct CallVideo {
  bool setting = false;  // the mini-window setting
  bool in_call = false;  // connected and in a voice channel
  bool video = false;    // in a call that shows video

  // The flags of the application state. video: in a call, the user watches a share, or another member
  // of the user's voice channel shows a camera the user has not hidden and the server has not reported
  // paused, or the user's own camera is not off (asking, starting or on).
  static CallVideo of(const appcore::AppState& state);

  bool operator==(const CallVideo&) const = default;
};

struct Mini {
  std::atomic<std::uint64_t> generation{0};  // raised on every focus change of the main window
  std::atomic<bool> setting{false};
  std::atomic<bool> video{false};
  std::atomic<bool> in_call{false};
  std::atomic<bool> opened{false};

  // All three flags are set: the compact window may open by itself.
  bool armed() const { return setting.load() && video.load() && in_call.load(); }

  // Stores the flags the core published. Answers true when the compact window opened by the mini logic
  // must close now: out of the call while `opened` was set (cleared in the same step, so the window is
  // closed once however the callers race).
  bool publish(const CallVideo& flags) {
    setting.store(flags.setting);
    video.store(flags.video);
    in_call.store(flags.in_call);
    return !flags.in_call && opened.exchange(false);
  }
};

}  // namespace dovrin::desktop::mini

namespace dovrin::desktop {

// The automatic compact window: the core's call and video flags, handed on when they change (core
// thread).
class MiniWindow {
 public:
  virtual ~MiniWindow() = default;
  virtual void publish(const mini::CallVideo& flags) { (void)flags; }
};

}  // namespace dovrin::desktop
