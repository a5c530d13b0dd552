#pragma once
// Desktop notifications and the launcher badge. The core loop hands every notification the core queued
// to `Notifier::show` and the badge count to `Notifier::badge`, both on the "core" thread. Notifications
// go through the desktop's notification server (libnotify); a click on one brings the main window
// forward, opens the message's text channel in the core and tells every page "openChat". The badge is
// the launcher-entry signal `Update` on the session bus.
//
//   notify::setup(clicks);                        // set-up step, main thread: the server's proxy, clicks
//   notify::Notifier notifier(shell);             // owned by the core loop
//   notifier.show({"T", "", 12});
//   notifier.badge(5);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/event.h"
#include "appcore/state/records.h"
#include "desktop/notify/notices.h"
#include "desktop/shell/window_shell.h"
#include "runtime/identity.h"

namespace dovrin::desktop::notify {

inline constexpr std::string_view kLogTarget = "dovrin_desktop::notify";
// The desktop file the launcher knows the application by.
inline constexpr std::string_view kDesktopFile = identity::kDesktopEntry;

// What a click on a notification reaches.
struct Clicks {
  WindowShell* shell = nullptr;
  // Brings the main window forward (runs on the main thread).
  std::function<void()> show_main;
  // Offers an event to the core without waiting (dropped when the core does not take it).
  std::function<void(appcore::Event)> send;
};

// Sets up the notification component on the main thread: its connection to the server is made here, so
// clicks arrive on the main loop. Later clicks go to `clicks`. Failures are ignored. When the server's
// bus name loses its owner or changes hands, the notifications shown so far are forgotten: a new
// server numbers its own from 1 again, and a click on one of them opens only its own channel.
void setup(Clicks clicks);

// The click handler: for the action "default", logs INFO "notification clicked" with `channel`, brings
// the main window forward and, with a channel, offers OpenText and emits "openChat" to every page.
// Any other action does nothing.
void on_click(const Clicks& clicks, std::string_view action, std::optional<std::uint32_t> channel);

// Asks the notification server whether notifications can be shown: whether it answers with its
// capabilities. Logs INFO "notification permission" with `allowed`.
bool ask();

// The launcher entry's URI: "application://" and the desktop file's name.
std::string launcher_uri();

class Notifier final : public desktop::Notices {
 public:
  explicit Notifier(WindowShell& shell) : shell_(shell) {}

  // Shows `notification` on a thread of its own without waiting: the title, the body when it is not
  // empty, the click action "default". Asks for permission at the first call of the run; dropped when
  // refused or when the channel does not fit a signed 32-bit number.
  void show(const appcore::Notification& notification) override;
  // Posts the badge count to the main thread when it changed and the main window exists: count `n`,
  // shown unless 0. A failure is logged WARN "dock badge: {}"; the count is remembered either way.
  void badge(std::uint64_t n) override;

 private:
  enum class Permission : std::uint8_t { Unknown, Allowed, Refused };
  WindowShell& shell_;
  std::optional<std::uint64_t> last_badge_;
  Permission permission_ = Permission::Unknown;
};

}  // namespace dovrin::desktop::notify
