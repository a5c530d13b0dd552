#pragma once
// Who is typing in each text channel (person ids with expiries), and the throttle of the user's own
// typing notices. Fed by the reducer with instants of the monotonic clock; does no input or output.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "runtime/clock.h"

namespace dovrin::appcore {

class Typing {
 public:
  // How long a report keeps a person listed, and the least gap between two of the user's own notices
  // for one channel.
  static constexpr rt::Duration kExpiry = std::chrono::seconds(6);
  static constexpr rt::Duration kNoticeGap = std::chrono::seconds(3);

  // `person` is typing in `channel`: renews their entry (keeping its place) or appends a new one.
  void started(std::uint32_t channel, std::uint32_t person, rt::Instant now);

  // `person`'s indicator in `channel` ends at once; nothing when they have none.
  void stopped(std::uint32_t channel, std::uint32_t person);

  // Drops every entry whose expiry is not later than `now`, and every channel left empty.
  void prune(rt::Instant now);

  // The people typing in `channel` at `now`, in the order they started; expired entries not yet
  // pruned are left out.
  std::vector<std::uint32_t> people(std::uint32_t channel, rt::Instant now) const;

  // Whether the user's own typing notice for `channel` may go out now; a yes is recorded as the last
  // notice. Only one last notice is remembered, so a notice for another channel lets the next one for
  // the first channel go out at once.
  bool should_send(std::uint32_t channel, rt::Instant now);

  // Forgets the user's own last notice, so that the next one goes out at once (after a send).
  void forget_notice() { last_notice_.reset(); }

  // Forgets every entry and the last notice.
  void clear();

  // Whether `channel` has a list (empty lists are never kept).
  bool has_channel(std::uint32_t channel) const { return typing_.contains(channel); }

 private:
  struct Entry {
    std::uint32_t person;
    rt::Instant expires;
  };
  struct Notice {
    std::uint32_t channel;
    rt::Instant at;
  };

  std::map<std::uint32_t, std::vector<Entry>> typing_;
  std::optional<Notice> last_notice_;
};

}  // namespace dovrin::appcore
