#pragma once
// The window of one text channel: a contiguous stretch of its history, oldest first, at most 500 lines,
// with the live lines held aside while an older stretch is shown, its pinned messages, the composer's
// reply and edit targets and its read position.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appcore/chat/chat_line.h"
#include "appcore/chat/spent_lines.h"
#include "proto/records.h"

namespace dovrin::appcore {

// The message the composer replies to.
struct ReplyDraft {
  std::uint64_t id = 0;
  std::string name;     // the author name shown
  std::string snippet;  // the start of the replied text

  bool operator==(const ReplyDraft&) const = default;
};

// The pinned messages of one text channel.
struct Pins {
  std::vector<ChatLine> lines;  // in the server's order; pinned later at the front
  std::set<std::uint64_t> ids;  // pinned after loading, without a line at hand
  std::optional<std::string> error;
  bool loaded = false;
  bool loading = false;
  bool more = false;

  // The number of pins shown.
  std::size_t count() const { return lines.size() + ids.size(); }

  bool operator==(const Pins&) const = default;
};

// Stored messages, oldest first, as the server sends them in a page.
using Page = std::vector<proto::control::ChatEntry>;

struct TextChat {
  static constexpr std::size_t kMaxLines = 500;

  std::deque<ChatLine> lines;  // oldest first, at most 500
  std::deque<ChatLine> held;   // live lines that came while `newer`; at most 500
  bool more = false;           // older messages exist before the window
  bool loading_older = false;
  bool newer = false;  // newer messages exist after the window
  bool loading_newer = false;
  std::optional<std::uint64_t> around;           // the outstanding load-around request
  std::optional<std::uint64_t> jump_after_load;  // a jump to make once the newest page is in
  std::uint64_t awaiting = 0;                    // the outstanding open request's number; 0 once the newest page is in
  bool opened = false;                           // the newest page was asked for on this connection
  std::optional<std::uint64_t> divider;          // the last read message when unread lines began to arrive
  std::uint64_t last_read = 0;
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
  bool manual_unread = false;
  bool read_known = false;
  Pins pins;
  std::optional<ReplyDraft> reply;
  std::optional<std::pair<std::uint64_t, std::string>> editing;  // message id, its text when editing began

  // The id of the first and of the last real line of the window; 0 when it has none.
  std::uint64_t oldest_id() const;
  std::uint64_t newest_id() const;

  // The first line of `lines` with `id`, or null.
  ChatLine* line(std::uint64_t id);
  const ChatLine* line(std::uint64_t id) const;

  // Appends a line; at 500 lines the oldest goes first (and `more` is set when it was real).
  void push(ChatLine line);
  // Appends a live line, or holds it while an older stretch is shown; true when it went into `lines`.
  bool push_live(ChatLine line);
  // Moves the held lines behind the window, leaving out those the window has already.
  void merge_pending();

  // Installs the channel's newest page, keeping live lines newer than it and the previews of lines it
  // brings again. With `spent`, the replaced lines' storage goes there instead of being freed here.
  void apply_newest(Page page, bool more, bool newer, std::uint32_t me, SpentLines* spent = nullptr);
  // Prepends an older page answering a request made before the window's oldest message `before`; a
  // page that no longer fits the window is dropped. Never grows the window past 500.
  void apply_older(Page page, bool more, std::uint64_t before, std::uint32_t me);
  // Appends a newer page answering a request made after the window's newest message `after`.
  void apply_newer(Page page, bool newer, std::uint64_t after, std::uint32_t me);
  // Installs the page around `around` when it was asked for and holds that message; true when installed.
  // With `spent`, the replaced lines' storage goes there instead of being freed here.
  bool apply_around(Page page, bool more, bool newer, std::uint64_t around, std::uint32_t me,
                    SpentLines* spent = nullptr);

  bool operator==(const TextChat&) const = default;

 private:
  void trim_front();
  // Makes the window the lines for `page`, followed by its old lines with ids above `keep_after` (none
  // without it). The old lines' storage is rewritten in place (see `refill_line`); with `spent`, the
  // page, then holding the buffers the rewritten lines gave up, and the old lines past the page's
  // length go there instead of being freed here.
  void replace_lines(Page page, std::optional<std::uint64_t> keep_after, std::uint32_t me, SpentLines* spent);
};

}  // namespace dovrin::appcore
