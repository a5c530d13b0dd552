#pragma once
// Builders for chat traffic: stored entries, pages, live messages and server messages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../fixture.h"

namespace dovrin::appcore::testing {

namespace server = proto::control::server;

inline proto::control::ChatEntry entry(std::uint64_t id, std::string text = {}, std::string name = "ben") {
  proto::control::ChatEntry e;
  e.id = id;
  e.name = std::move(name);
  e.text = text.empty() ? "m" + std::to_string(id) : std::move(text);
  e.ts_ms = 1000 * id;
  e.person = 200;
  return e;
}

// Entries with the ids first..last, oldest first.
inline Page entries(std::uint64_t first, std::uint64_t last) {
  Page page;
  for (std::uint64_t id = first; id <= last; ++id) page.push_back(entry(id));
  return page;
}

inline proto::control::Preview preview(std::string url) {
  proto::control::Preview p;
  p.url = std::move(url);
  return p;
}

// The ids of a window's lines (0 for notices).
template <typename Lines>
std::vector<std::uint64_t> ids(const Lines& lines) {
  std::vector<std::uint64_t> out;
  for (const auto& l : lines) out.push_back(l.id);
  return out;
}

inline std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t id = first; id <= last; ++id) out.push_back(id);
  return out;
}

inline Event session(SessionEvent e) { return Event::Session{std::move(e)}; }
inline Event control(proto::control::ServerMsg m) { return session(SessionEvent::Control{std::move(m)}); }

// A history page for `channel`.
inline Event history(std::uint32_t channel, Page messages, bool more = false, bool newer = false,
                     std::optional<std::uint64_t> around = {}, std::optional<std::uint64_t> before = {},
                     std::optional<std::uint64_t> after = {}) {
  SessionEvent::History h;
  h.channel_id = channel;
  h.messages = std::move(messages);
  h.more = more;
  h.newer = newer;
  h.around = around;
  h.before = before;
  h.after = after;
  return session(std::move(h));
}

// A live message from user `from`.
inline SessionEvent::Chat chat(std::uint32_t channel, std::uint64_t id, std::uint32_t from, std::string text = "hi") {
  SessionEvent::Chat c;
  c.id = id;
  c.from = from;
  c.channel_id = channel;
  c.text = std::move(text);
  c.ts_ms = 5000;
  return c;
}

inline Event rejected(std::string message, bool history = false, bool edit = false, bool react = false,
                      bool pin = false) {
  SessionEvent::ChatRejected r;
  r.message = std::move(message);
  r.history = history;
  r.edit = edit;
  r.react = react;
  r.pin = pin;
  return session(std::move(r));
}

// A connected reducer (user 1, person 100, in voice channel 10) with text channel 20 ("news") open
// and its newest page `first..last` in; "ben" (user 2) is person 200.
struct ChatReducer : Reducer {
  explicit ChatReducer(std::uint64_t first = 1, std::uint64_t last = 10) {
    connect(10);
    state.users[2].person_id = 200;
    state.users[1].person_id = 100;
    apply(Event::OpenText{20});
    if (last >= first) apply(history(20, entries(first, last)));
  }
  TextChat& news() { return state.text_chats.at(20); }
};

}  // namespace dovrin::appcore::testing
