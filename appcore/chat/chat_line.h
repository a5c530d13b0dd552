#pragma once
// One line of a chat window (a message, or a local notice) and its conversion from the server's
// stored records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/records.h"

namespace dovrin::appcore {

// One emoji on a line: the persons who reacted with it, in the order they reacted; never empty.
struct LineReaction {
  std::string emoji;
  std::vector<std::uint32_t> people;
  bool mine = false;  // our person is among `people`

  bool operator==(const LineReaction&) const = default;
};

// One line of a chat window. A local notice has id 0, no author, time 0, empty lists and every flag false.
struct ChatLine {
  std::uint64_t id = 0;             // the server's message id; 0 for a local notice
  std::optional<std::string> from;  // the author's display name; none for a local notice
  std::uint8_t avatar = 0;          // the author's avatar style
  std::optional<std::uint32_t> person;
  bool mine = false;
  std::string text;
  std::uint64_t ts_ms = 0;  // Unix milliseconds
  std::vector<proto::control::FileInfo> files;
  std::vector<proto::control::Preview> previews;
  std::optional<proto::control::ReplyRef> reply;
  std::vector<LineReaction> reactions;  // in the order they first appeared
  bool mentions_me = false;
  bool edited = false;
  bool deleted = false;  // a deleted line keeps its place with empty text
  bool pinned = false;

  // A local notice showing `text`.
  static ChatLine notice(std::string text);

  // Whether the line stands for a server message (a non-zero id).
  bool real() const { return id != 0; }

  // `person` gives (`on`) or takes back `emoji`; true when the line changed. A reaction left without
  // people goes. When `person` is `me`, every reaction's `mine` is recomputed.
  bool react(std::string_view emoji, std::uint32_t person, bool on, std::optional<std::uint32_t> me);

  // Replaces the text and marks the line edited; previews whose url no longer occurs in the text go.
  void edit(std::string text);

  bool operator==(const ChatLine&) const = default;
};

// Whether a message mentions our person `me`: never our own message; always with `all`.
bool mentions(std::optional<std::uint32_t> me, bool mine, const std::vector<std::uint32_t>& ids, bool all);

// The reactions of a stored message as line reactions; reactions without people are left out.
std::vector<LineReaction> line_reactions(const std::vector<proto::control::Reaction>& reactions,
                                         std::optional<std::uint32_t> me);

// The line for a stored message. Text channels pass our person (0 when unknown); the call chat passes
// none, which leaves out reactions, the reply, the pin and mentions.
ChatLine history_line(proto::control::ChatEntry entry, std::optional<std::uint32_t> me);

// Makes `line` equal to `history_line(entry, me)` in the line's own storage. The line's old texts,
// lists and reply are swapped into `entry` instead of being freed, so they go when `entry` goes;
// `entry` is left with no other use.
void refill_line(ChatLine& line, proto::control::ChatEntry& entry, std::optional<std::uint32_t> me);

}  // namespace dovrin::appcore
