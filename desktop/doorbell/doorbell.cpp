/*
 * Keeps the newest snapshot of each slot under the slot's mutex, answers pulls from it and rings
 * the windows. Ringing stores first and emits second, so a page that pulls on the bell finds at
 * least the text it was rung for. Indexing and the writing of replies happen outside the lock, on
 * snapshots held by shared pointers.
 */
#include "desktop/doorbell/doorbell.h"

#include <fmt/format.h>

#include "desktop/doorbell/change.h"
#include "runtime/log.h"

namespace dovrin::desktop::doorbell {
namespace {
constexpr std::string_view kTarget = "dovrin_desktop::doorbell";
}

std::uint64_t Slot::store(std::string text) {
  auto next = std::make_shared<const Snapshot>(delivery_ == Delivery::Changes ? Snapshot::index(std::move(text))
                                                                              : Snapshot::plain(std::move(text)));
  std::shared_ptr<const Snapshot> old;  // released outside the lock
  std::lock_guard lock(mutex_);
  // With eight bases kept, storing number 10 pushes 9 behind 1 to 8, and 1 drops out, leaving 2 to
  // 9.
  if (delivery_ == Delivery::Changes && current_) {
    bases_.emplace_back(seq_, current_);
    if (bases_.size() > kKeptBases) {
      old = std::move(bases_.front().second);
      bases_.pop_front();
    }
  } else {
    old = std::move(current_);
  }
  current_ = std::move(next);
  return ++seq_;
}

std::uint64_t Slot::seq() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

std::size_t Slot::size() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_->text().size() : 0;
}

std::string Slot::reply(std::uint64_t seen) const {
  std::uint64_t seq = 0;
  std::shared_ptr<const Snapshot> now;
  std::shared_ptr<const Snapshot> base;
  {
    std::lock_guard lock(mutex_);
    // Number 0 means `current_` is still null, so this return also guards the dereferences below.
    if (seq_ == 0 || seq_ == seen) return "null";
    seq = seq_;
    // The copied pointers keep both snapshots alive even if a store on the other thread drops them
    // meanwhile.
    now = current_;
    for (const auto& [number, kept] : bases_) {
      if (number == seen) base = kept;
    }
  }
  // The snapshots never change once stored, so the reply is written outside the lock.
  if (base) {
    if (auto change = change_reply(seq, *now, seen, *base)) return std::move(*change);
  }
  std::string out;
  out.reserve(now->text().size() + 32);
  fmt::format_to(std::back_inserter(out), R"({{"seq":{},"value":)", seq);
  out += now->text();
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
  // The first stored text gets number 1, so 0 matches no stored number and reply(0) gives the
  // whole record form.
  if (auto emitted = shell.emit(slot.name(), slot.carried() ? slot.reply(0) : std::string("null")); !emitted) {
    log::warn(kTarget, fmt::format("emit {}: {}", slot.name(), emitted.error()));
  }
}

}  // namespace dovrin::desktop::doorbell
