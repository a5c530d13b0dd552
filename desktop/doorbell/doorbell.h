#pragma once
// The snapshot doorbell: the "core" thread stores the newest View and Levels as JSON text in two slots
// and rings a bell to every window; each page then pulls the newest text with the command `latest`. A
// page that is busy skips snapshots it missed; every snapshot is complete. The levels, small and rung up
// to 30 times a second, travel with their bell, so a page takes them without the pull's round trip.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/doorbell/snapshot.h"
#include "desktop/shell/window_shell.h"

namespace dovrin::desktop::doorbell {

// How a slot's snapshots reach the pages.
enum class Delivery : std::uint8_t {
  Pulled,   // the bell carries nothing; `latest` answers the whole snapshot
  Carried,  // the bell carries the record form `latest` would answer a page that has seen nothing
  Changes,  // pulled; a page that holds one of the last few snapshots gets a change against it (change.h)
};

// One snapshot slot: the newest JSON text and its sequence number (0: never filled; raised by exactly 1
// for each stored text). A slot of `Delivery::Changes` also keeps the `kKeptBases` snapshots before the
// newest, the ones a page that pulls may hold: each window pulls on its own, and a busy page's pull
// may come several rings late (a chat at ten lines a second, its lines drawn on a loaded core, pulled
// three or more rings late in 1.6 % of its pulls).
class Slot {
 public:
  static constexpr std::size_t kKeptBases = 8;

  explicit Slot(std::string_view name, Delivery delivery = Delivery::Pulled) : name_(name), delivery_(delivery) {}

  // "state" or "levels": the slot's name, its event's name and the `kind` of `latest`.
  std::string_view name() const { return name_; }
  // Whether the slot's bell carries the record form of the text it rings for.
  bool carried() const { return delivery_ == Delivery::Carried; }
  // Replaces the text with `text` and raises the sequence number by 1; answers the new number.
  std::uint64_t store(std::string text);
  // The current sequence number.
  std::uint64_t seq() const;
  // The byte count of the stored text (0 before the first): what the next text is likely to need.
  std::size_t size() const;
  // The reply of `latest` for a caller that has seen `seen`: `null` when the slot is empty or holds
  // number `seen`; otherwise, when the slot keeps snapshot `seen` and the newest can be said as a
  // change against it, the change form (change.h); else the record form `{"seq":N,"value":TEXT}`
  // (also for a `seen` higher than N).
  std::string reply(std::uint64_t seen) const;

 private:
  std::string_view name_;
  Delivery delivery_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> current_;
  std::deque<std::pair<std::uint64_t, std::shared_ptr<const Snapshot>>> bases_;  // oldest first
  std::uint64_t seq_ = 0;
};

// The two slots, shared by the "core" thread (ring) and the main thread (latest).
class Doorbell {
 public:
  Slot state{"state", Delivery::Changes};
  Slot levels{"levels", Delivery::Carried};

  // The slot named exactly `kind` ("state" or "levels"); none for any other text, letter case included.
  Slot* find(std::string_view kind);
  const Slot* find(std::string_view kind) const;
};

// The body of the command `latest`: for the slot named `kind`, what `Slot::reply(seen)` answers; `null`
// for an unknown kind. Never fails.
std::string latest(std::string_view kind, std::uint64_t seen, const Doorbell& bell);

// Publishes one serialized snapshot: `json` is the serializer's result. A failure logs WARN
// "serialize {slot}: {error}" and changes nothing. Otherwise the text is stored first and then the event
// named after the slot is emitted to every window: for a carried slot with the record form `latest`
// would answer a page that has seen nothing (`{"seq":N,"value":TEXT}`), else without payload (`null`);
// an emit failure logs WARN "emit {slot}: {error}" (the stored text stays for the next pull).
void ring_text(WindowShell& shell, Slot& slot, std::expected<std::string, std::string> json);

// Serializes `value` with `write(value, out)` (an std::expected<void, std::string> writer appending to
// `out`, which starts with room for the slot's last text and an eighth more, at least 128 bytes, so that
// a large snapshot is written without growing its buffer step by step) and publishes it as `ring_text`
// does.
template <typename T, typename Writer>
void ring(WindowShell& shell, Slot& slot, const T& value, Writer&& write) {
  std::string out;
  const std::size_t last = slot.size();
  out.reserve(std::max<std::size_t>(128, last + last / 8));
  std::expected<void, std::string> written = write(value, out);
  if (!written) {
    ring_text(shell, slot, std::unexpected(std::move(written.error())));
    return;
  }
  ring_text(shell, slot, std::move(out));
}

}  // namespace dovrin::desktop::doorbell
