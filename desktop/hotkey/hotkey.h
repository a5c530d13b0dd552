#pragma once
// The push-to-talk hot key. The core loop hands each change of the wished key text to `want`; the
// "hotkey" thread acts on the newest wish only, taking the old combination back and the new one
// system-wide through requests it posts to the main thread and waits for, and records the outcome that
// `status` reports. Presses and releases of the taken combination become PttDown and PttUp for the core.
//
//   auto key = std::make_unique<hotkey::Hotkey>(send_event, hotkey::system_shortcuts);
//   key->start(shell);                      // set-up step, main thread
//   key->want("Ctrl+Alt+KeyP");             // core thread, never waits

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/event.h"
#include "desktop/hotkey/hotkey_status.h"
#include "desktop/hotkey/shortcuts.h"
#include "desktop/shell/window_shell.h"
#include "runtime/channel.h"
#include "runtime/thread.h"

namespace dovrin::desktop::hotkey {

inline constexpr std::string_view kLogTarget = "dovrin_desktop::hotkey";
// The status text of every refused registration.
inline constexpr std::string_view kNotRegistered =
    "Couldn't register it: another app may use this combination. Space still works in the window.";

class Hotkey final : public desktop::Hotkey {
 public:
  // Offers one event to the core without waiting (dropped when the core does not take it).
  using Send = std::function<void(appcore::Event)>;
  // Makes the shortcut component with the press handler it calls.
  using MakeShortcuts = std::function<std::unique_ptr<Shortcuts>(KeyHandler)>;

  Hotkey(Send send, const MakeShortcuts& make_shortcuts);
  // Closes the wish channel and waits for the "hotkey" thread; main thread (the component goes with it).
  ~Hotkey() override;
  Hotkey(const Hotkey&) = delete;
  Hotkey& operator=(const Hotkey&) = delete;

  // Makes the wish channel (a channel made before is closed) and starts the "hotkey" thread, whose
  // registrations run on `shell`'s main thread. A thread that cannot be made is ignored: wishes are then
  // dropped.
  void start(WindowShell& shell);
  // Hands the wished key text (none: no key) to the thread without waiting; dropped before `start`.
  void want(const std::optional<std::string>& key) override;
  // The outcome of the last wish acted on.
  HotkeyStatus status() override;
  // The press handler: a press while not held sends PttDown, a release while held sends PttUp; repeats
  // and stray releases send nothing. Main thread.
  void on_key(bool pressed);

 private:
  void worker(WindowShell& shell, rt::Receiver<std::optional<std::string>> wishes);
  // Acts on one wish; the new status.
  HotkeyStatus act(WindowShell& shell, const std::optional<std::string>& wish);
  void release_held();

  Send send_;
  std::unique_ptr<Shortcuts> shortcuts_;
  std::atomic<bool> held_{false};
  std::mutex wish_mutex_;
  std::optional<rt::Sender<std::optional<std::string>>> wish_;
  std::mutex status_mutex_;
  HotkeyStatus status_;
  bool registered_ = false;  // "hotkey" thread only
  rt::NamedThread thread_;
};

}  // namespace dovrin::desktop::hotkey
