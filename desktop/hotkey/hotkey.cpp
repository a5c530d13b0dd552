/*
 * Carries key wishes from the core to a worker thread and key presses back to the core as events.
 * A wish goes through a channel to the worker, which has the main thread drop the old grab and
 * take the new one, then stores the outcome under a separate mutex. The held flag is shared by the
 * press handler and the worker.
 */
#include "desktop/hotkey/hotkey.h"

#include <expected>
#include <utility>

#include <fmt/format.h>

#include "desktop/hotkey/accelerator.h"
#include "runtime/log.h"

namespace dovrin::desktop::hotkey {

Hotkey::Hotkey(Send send, const MakeShortcuts& make_shortcuts)
    : send_(std::move(send)), shortcuts_(make_shortcuts([this](bool pressed) { on_key(pressed); })) {}

Hotkey::~Hotkey() {
  {
    std::lock_guard lock(wish_mutex_);
    // Dropping the sender must come before the join: it ends the worker's recv, and without that
    // the join would wait forever.
    wish_.reset();
  }
  thread_.join();
}

void Hotkey::start(WindowShell& shell) {
  auto [tx, rx] = rt::unbounded<std::optional<std::string>>();
  {
    std::lock_guard lock(wish_mutex_);
    wish_.reset();
  }
  // The old worker has to be gone before a new one starts, since registered_ has no lock and
  // belongs to one worker at a time.
  thread_.join();
  auto thread =
      rt::try_spawn_named("hotkey", [this, &shell, rx = std::move(rx)]() mutable { worker(shell, std::move(rx)); });
  if (!thread) return;
  thread_ = std::move(*thread);
  std::lock_guard lock(wish_mutex_);
  wish_ = std::move(tx);
}

void Hotkey::want(const std::optional<std::string>& key) {
  std::lock_guard lock(wish_mutex_);
  if (wish_) (void)wish_->try_send(key);
}

HotkeyStatus Hotkey::status() {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void Hotkey::on_key(bool pressed) {
  if (pressed) {
    // The atomic exchange lets only the first press through; key repeats find the flag already
    // set.
    if (!held_.exchange(true)) send_(appcore::Event{appcore::Event::PttDown{}});
  } else {
    release_held();
  }
}

void Hotkey::release_held() {
  if (held_.exchange(false)) send_(appcore::Event{appcore::Event::PttUp{}});
}

void Hotkey::worker(WindowShell& shell, rt::Receiver<std::optional<std::string>> wishes) {
  while (true) {
    auto wish = wishes.recv();
    // An empty result means the channel is closed; a received wish may itself be empty, which
    // means "no key".
    if (!wish) return;
    while (auto newer = wishes.try_recv()) wish = std::move(newer);
    HotkeyStatus next = act(shell, *wish);
    // Locked only after act has returned, so a status call does not wait for the main thread's
    // work.
    std::lock_guard lock(status_mutex_);
    status_ = std::move(next);
  }
}

HotkeyStatus Hotkey::act(WindowShell& shell, const std::optional<std::string>& wish) {
  if (registered_) {
    // Preset to a failure, which stands if the posted closure does not run.
    std::expected<void, std::string> released = std::unexpected(std::string("the event loop has ended"));
    (void)shell.post_and_wait([&] { released = shortcuts_->release(); });
    registered_ = false;
    if (!released) log::warn(kLogTarget, fmt::format("ptt key: unregister: {}", released.error()));
    // Once the grab is gone the key's release may not arrive, so a key still held gets its PttUp
    // here.
    release_held();
  }
  if (!wish) return {};

  auto combination = ptt_accelerator(*wish);
  if (!combination) return {.active = false, .error = std::move(combination.error())};

  std::expected<void, std::string> grabbed = std::unexpected(std::string("the event loop has ended"));
  (void)shell.post_and_wait([&] { grabbed = shortcuts_->grab(*combination); });
  if (!grabbed) {
    log::warn(kLogTarget, fmt::format("ptt key: {}", grabbed.error()), {{"key", *wish}});
    return {.active = false, .error = std::string(kNotRegistered)};
  }
  log::info(kLogTarget, "ptt key registered", {{"key", *wish}});
  registered_ = true;
  return {.active = true, .error = std::nullopt};
}

}  // namespace dovrin::desktop::hotkey
