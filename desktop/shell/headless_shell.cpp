/*
 * Stands in for a windowed shell by keeping labels, titles, keep-above requests and emitted events
 * in plain vectors behind one mutex. Emitting appends records instead of reaching a page, and the
 * readers return copies made under the lock, so a caller can inspect them while other threads go
 * on emitting. Destroying a window removes its label alone: later calls for it are refused or
 * ignored, but what was recorded before stays readable.
 */
#include "desktop/shell/headless_shell.h"

#include <algorithm>

namespace dovrin::desktop {

HeadlessShell::HeadlessShell(std::vector<std::string> labels) : labels_(std::move(labels)) {}

void HeadlessShell::destroy_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase(labels_, label);
}

std::expected<void, std::string> HeadlessShell::emit(std::string_view event, std::string payload) {
  std::lock_guard lock(mutex_);
  // One record per window, in label order, each with its own copy of the payload. With no window
  // left nothing is recorded and the call still succeeds.
  for (const std::string& label : labels_) emitted_.push_back({label, std::string(event), payload});
  return {};
}

std::expected<void, std::string> HeadlessShell::emit_to(std::string_view label, std::string_view event,
                                                        std::string payload) {
  std::lock_guard lock(mutex_);
  if (std::ranges::find(labels_, label) == labels_.end()) return std::unexpected("no such window");
  emitted_.push_back({std::string(label), std::string(event), std::move(payload)});
  return {};
}

bool HeadlessShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return std::ranges::find(labels_, label) != labels_.end();
}

std::vector<std::string> HeadlessShell::window_labels() {
  std::lock_guard lock(mutex_);
  return labels_;
}

void HeadlessShell::set_title(std::string_view label, const std::string& title) {
  std::lock_guard lock(mutex_);
  if (std::ranges::find(labels_, label) == labels_.end()) return;
  // One entry per label: a second title for "main" overwrites the first.
  for (auto& [window, text] : titles_) {
    if (window == label) {
      text = title;
      return;
    }
  }
  titles_.emplace_back(std::string(label), title);
}

void HeadlessShell::set_keep_above(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Repeated requests are kept, so asking twice lists the label twice.
  if (std::ranges::find(labels_, label) != labels_.end()) kept_above_.emplace_back(label);
}

std::vector<HeadlessShell::Emitted> HeadlessShell::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::optional<std::string> HeadlessShell::title(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [window, text] : titles_) {
    if (window == label) return text;
  }
  return std::nullopt;
}

std::vector<std::string> HeadlessShell::kept_above() const {
  std::lock_guard lock(mutex_);
  return kept_above_;
}

}  // namespace dovrin::desktop
