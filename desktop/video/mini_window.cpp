/*
 * Turns focus changes of the main window into opening and closing the "compact" window.
 * on_main_event numbers each change and, on a loss, hands that number to a detached thread;
 * run_mini waits there and goes on only if the number is still the current one.
 */
#include "desktop/video/mini_window.h"

#include <fmt/format.h>

#include "runtime/log.h"
#include "runtime/thread.h"

namespace dovrin::desktop::mini {

void on_main_event(const video::Windows& windows, shell::WindowEvent event) {
  if (event != shell::WindowEvent::Focused && event != shell::WindowEvent::Unfocused) return;
  Mini& m = windows.mini();
  const std::uint64_t generation = m.generation.fetch_add(1) + 1;
  if (event == shell::WindowEvent::Focused) {
    // The exchange clears the flag while testing it, so a second focus event does not ask for the
    // same close again.
    if (m.opened.exchange(false)) close(windows);
    return;
  }
  if (!m.armed()) return;
  auto pass = windows.gate().enter();
  if (!pass) return;  // the loop has ended
  // The lambda copies `windows` and takes over the pass, because the detached thread can outlive
  // this call.
  auto thread = rt::try_spawn_named(
      "mini", [windows, generation, pass = std::move(*pass)] { run_mini(windows, generation, pass); });
  if (!thread) {
    log::warn(kMiniTarget, fmt::format("mini window thread: {}", thread.error().message()));
    return;
  }
  thread->detach();
}

void close(const video::Windows& windows) {
  auto pass = windows.gate().enter();
  shell::Shell& shell = windows.shell();
  const bool posted = pass && shell.post([&shell] {
    if (shell.has_window("compact")) (void)shell.close("compact");
  });
  if (!posted) log::warn(kMiniTarget, "closing the mini window: the event loop has ended");
}

void run_mini(const video::Windows& windows, std::uint64_t generation, const rt::TaskGate::Pass& pass) {
  if (!pass.wait_for(windows.mini_delay())) return;
  Mini& m = windows.mini();
  if (m.generation.load() != generation || !m.armed()) return;
  shell::Shell& shell = windows.shell();
  bool stop = true;
  // `stop` starts true, so an early return inside the task leaves it set and nothing is opened.
  const bool asked = shell.post_and_wait([&] {
    if (shell.has_window("compact") || !shell.has_window("main")) return;
    for (const std::string& label : shell.window_labels()) {
      if (shell.is_active(label)) return;
    }
    stop = false;
  });
  if (!asked || stop) return;
  if (auto opened = windows.open_compact(true); !opened)
    log::warn(kMiniTarget, fmt::format("mini window: {}", opened.error()));
}

}  // namespace dovrin::desktop::mini
