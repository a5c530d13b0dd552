#pragma once
// The test server's chat history: every message of every channel in memory, ids rising across the
// server, with the page, pin, search and read-count queries a chat server answers.
// Not thread-safe: the world that owns it holds its lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proto/client_msg.h"
#include "proto/records.h"

namespace dovrin::testserver {

struct StoredMessage {
  std::uint64_t id = 0;
  std::uint32_t channel_id = 0;
  std::optional<std::uint32_t> person;
  std::string name;
  std::uint8_t avatar = 0;
  std::string text;
  std::uint64_t ts_ms = 0;
  std::vector<proto::control::FileInfo> files;
  std::vector<std::uint32_t> mentions;
  bool mentions_all = false;
  std::optional<std::uint64_t> reply_to;
  std::optional<std::uint64_t> edited_ts;
  bool deleted = false;
  std::vector<proto::control::Reaction> reactions;
  bool pinned = false;
  std::vector<proto::control::Preview> previews;
};

// The mentions written in a chat text: "<@N>" for each person id N that `known` holds, "<@all>" for
// everyone. Ids are kept in the order of their first mention, without repeats.
struct Mentions {
  std::vector<std::uint32_t> people;
  bool all = false;
};
Mentions parse_mentions(const std::string& text, const std::set<std::uint32_t>& known);

class ChatStore {
 public:
  struct Page {
    std::vector<const StoredMessage*> messages;  // oldest first
    bool more = false;                           // older messages exist
    bool newer = false;                          // newer messages exist
  };
  struct SearchPage {
    std::vector<proto::control::SearchHit> hits;
    bool more = false;
  };

  // Stores a message under the next id and returns it.
  StoredMessage& add(StoredMessage message);
  StoredMessage* find(std::uint32_t channel_id, std::uint64_t id);
  const StoredMessage* find(std::uint32_t channel_id, std::uint64_t id) const;
  // The newest id on the server (0 when empty) and in one channel.
  std::uint64_t last_id() const { return next_id_ - 1; }
  std::uint64_t last_id(std::uint32_t channel_id) const;

  // The message as `viewer` (a person, or none) receives it: `mine`, and the reply's snippet now.
  proto::control::ChatEntry entry(const StoredMessage& message, std::optional<std::uint32_t> viewer) const;
  std::vector<proto::control::ChatEntry> entries(const std::vector<const StoredMessage*>& messages,
                                                 std::optional<std::uint32_t> viewer) const;
  std::optional<proto::control::ReplyRef> reply_ref(std::uint32_t channel_id, std::uint64_t id) const;

  Page newest(std::uint32_t channel_id, std::size_t limit) const;
  Page before(std::uint32_t channel_id, std::uint64_t before_id, std::size_t limit) const;
  Page after(std::uint32_t channel_id, std::uint64_t after_id, std::size_t limit) const;
  // Up to `half` messages before the target, the target (when it exists) and up to `half` after it.
  Page around(std::uint32_t channel_id, std::uint64_t id, std::size_t half) const;
  std::vector<const StoredMessage*> pinned(std::uint32_t channel_id) const;

  // One page of hits, newest first, from the channels in `searchable`; see the test server's README.
  SearchPage search(const proto::control::client::Search& query, const std::set<std::uint32_t>& searchable,
                    std::optional<std::uint32_t> viewer, std::size_t page_size) const;

  // The read counters of `person` in a channel whose last read message is `last_read_id`.
  proto::control::ReadState read_state(std::uint32_t channel_id, std::uint32_t person,
                                       std::uint64_t last_read_id) const;

  // Whether a message mentions `person` (not counting the person's own messages).
  bool mentions_person(const StoredMessage& message, std::uint32_t person) const;

 private:
  std::uint64_t next_id_ = 1;
  std::map<std::uint32_t, std::vector<StoredMessage>> channels_;  // each ordered by id
};

}  // namespace dovrin::testserver
