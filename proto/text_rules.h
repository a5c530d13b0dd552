#pragma once
// What user text may hold: the rules for chat text, topics, server names, search queries, reply
// snippets, reactions and avatar photo hashes. Pure functions: they keep no state, never log and
// never fail; any thread may call them at any time. A character is one Unicode scalar value and
// limits count characters unless they say bytes. Ill-formed UTF-8 reads as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dovrin::proto::control {

// Why clean_chat refused a text. `chars` is the cleaned text's length in characters (TooLong only).
struct ChatTextError {
  enum Case : std::uint8_t { Empty, TooLong };
  Case kind = Empty;
  std::size_t chars = 0;

  friend bool operator==(const ChatTextError&, const ChatTextError&) = default;
};

// Longest chat text, topic and server name, in characters.
inline constexpr std::size_t max_chat_chars = 2000;
inline constexpr std::size_t max_topic_chars = 200;
inline constexpr std::size_t max_server_name_chars = 32;
// Length of a reply snippet, in characters; longest reaction, in bytes.
inline constexpr std::size_t reply_snippet_chars = 100;
inline constexpr std::size_t max_reaction_bytes = 16;

// Chat text as it is sent: CR LF and lone CR become LF, tab becomes a space, other control
// characters go, whitespace is trimmed at both ends. Refuses an empty result and one over 2000
// characters.
std::expected<std::string, ChatTextError> clean_chat(std::string_view text);

// A channel topic on one line: control and bidirectional-control characters go, every run of
// whitespace becomes one space, none at either end. None when over 200 characters.
std::optional<std::string> clean_topic(std::string_view text);

// A server name cleaned as a topic; none when empty or over 32 characters.
std::optional<std::string> clean_server_name(std::string_view name);

// A search query as words separated by one space; whitespace and control characters separate.
std::string clean_search(std::string_view query);

// The first 100 characters of a quoted message, each line feed among them made a space.
std::string reply_snippet(std::string_view text);

// Whether `emoji` may be sent as a reaction: 1 to 16 bytes, one grapheme cluster, no whitespace,
// control, direction mark or bidirectional control, and at least one visible non-ASCII character.
bool valid_reaction(std::string_view emoji);

// Whether `hash` is exactly 32 lower-case hexadecimal digits.
bool valid_photo_hash(std::string_view hash);

}  // namespace dovrin::proto::control
