#include "desktop/doorbell/doorbell.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace dovrin::desktop::doorbell {
namespace {
constexpr std::string_view kTarget = "dovrin_desktop::doorbell";
}

std::uint64_t Slot::store(std::string text) {
  std::string old;  // released outside the lock
  std::lock_guard lock(mutex_);
  old.swap(text_);
  text_ = std::move(text);
  return ++seq_;
}

std::uint64_t Slot::seq() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

std::size_t Slot::size() const {
  std::lock_guard lock(mutex_);
  return text_.size();
}

std::string Slot::reply(std::uint64_t seen) const {
  std::lock_guard lock(mutex_);
  if (seq_ == 0 || seq_ == seen) return "null";
  std::string out;
  out.reserve(text_.size() + 32);
  fmt::format_to(std::back_inserter(out), R"({{"seq":{},"value":)", seq_);
  out += text_;
  out += '}';
  return out;
}

Slot* Doorbell::find(std::string_view kind) {
  if (kind == state.name()) return &state;
  if (kind == levels.name()) return &levels;
  return nullptr;
}

const Slot* Doorbell::find(std::string_view kind) const { return const_cast<Doorbell*>(this)->find(kind); }

std::string latest(std::string_view kind, std::uint64_t seen, const Doorbell& bell) {
  const Slot* slot = bell.find(kind);
  return slot ? slot->reply(seen) : "null";
}

void ring_text(WindowShell& shell, Slot& slot, std::expected<std::string, std::string> json) {
  if (!json) {
    log::warn(kTarget, fmt::format("serialize {}: {}", slot.name(), json.error()));
    return;
  }
  slot.store(std::move(*json));
  if (auto emitted = shell.emit(slot.name(), slot.carried() ? slot.reply(0) : std::string("null")); !emitted) {
    log::warn(kTarget, fmt::format("emit {}: {}", slot.name(), emitted.error()));
  }
}

}  // namespace dovrin::desktop::doorbell
