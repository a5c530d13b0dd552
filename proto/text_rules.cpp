/*
 * Works on decoded code points: text is filtered or folded character by character, then encoded
 * again, while reactions and photo hashes are only judged. The chat, topic and server name limits
 * apply after cleaning, so removed characters don't count against them. Server names go through
 * the topic cleaning first and then meet their own tighter limit.
 */
#include "proto/text_rules.h"

#include "proto/unicode.h"

#include <algorithm>

namespace dovrin::proto::control {

using unicode::is_control;
using unicode::is_white_space;

std::expected<std::string, ChatTextError> clean_chat(std::string_view text) {
  const std::u32string in = unicode::decode_utf8(text);
  std::u32string mapped;
  mapped.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') {
      ++i;  // CR LF: one line feed
      c = U'\n';
    }
    // Tab, LF and CR are control characters too, so they must be handled before is_control drops
    // them. "a\r\r\nb" becomes "a\n\nb".
    if (c == U'\t') {
      mapped.push_back(U' ');
    } else if (c == U'\n' || c == U'\r') {
      mapped.push_back(U'\n');
    } else if (!is_control(c)) {
      mapped.push_back(c);
    }
  }
  const std::u32string_view trimmed = unicode::trim_white_space(mapped);
  if (trimmed.empty()) return std::unexpected(ChatTextError{ChatTextError::Empty, 0});
  if (trimmed.size() > max_chat_chars) {
    return std::unexpected(ChatTextError{ChatTextError::TooLong, trimmed.size()});
  }
  return unicode::encode_utf8(trimmed);
}

std::optional<std::string> clean_topic(std::string_view text) {
  std::u32string out;
  bool space_pending = false;
  for (char32_t c : unicode::decode_utf8(text)) {
    // Tested before is_control, so a character that is both separates words instead of vanishing.
    if (is_white_space(c)) {
      space_pending = true;
    } else if (is_control(c) || unicode::is_bidi_control(c)) {
      // removed; a pending space stays pending
    } else {
      // A space is written only between two kept characters, which trims both ends without a
      // second pass: " a \t b " gives "a b".
      if (space_pending && !out.empty()) out.push_back(U' ');
      out.push_back(c);
      space_pending = false;
    }
  }
  if (out.size() > max_topic_chars) return std::nullopt;
  return unicode::encode_utf8(out);
}

std::optional<std::string> clean_server_name(std::string_view name) {
  std::optional<std::string> cleaned = clean_topic(name);
  if (!cleaned || cleaned->empty()) return std::nullopt;
  // Decoded again because cleaned->size() counts bytes, not characters.
  if (unicode::decode_utf8(*cleaned).size() > max_server_name_chars) return std::nullopt;
  return cleaned;
}

std::string clean_search(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  bool in_word = false;
  bool any_word = false;
  for (char32_t c : unicode::decode_utf8(query)) {
    // Unlike in clean_topic, a control character splits words: "a\x01b" gives "a b" here, "ab"
    // there.
    if (is_white_space(c) || is_control(c)) {
      in_word = false;
      continue;
    }
    if (!in_word && any_word) out.push_back(' ');
    unicode::append_utf8(out, c);
    in_word = true;
    any_word = true;
  }
  return out;
}

std::string reply_snippet(std::string_view text) {
  std::u32string chars = unicode::decode_utf8(text);
  // Guarded because resize would pad a shorter text with null characters.
  if (chars.size() > reply_snippet_chars) chars.resize(reply_snippet_chars);
  std::replace(chars.begin(), chars.end(), U'\n', U' ');
  return unicode::encode_utf8(chars);
}

bool valid_reaction(std::string_view emoji) {
  if (emoji.empty() || emoji.size() > max_reaction_bytes) return false;
  if (unicode::count_graphemes(emoji) != 1) return false;
  const std::u32string chars = unicode::decode_utf8(emoji);
  const bool forbidden = std::any_of(chars.begin(), chars.end(), [](char32_t c) {
    return is_white_space(c) || is_control(c) || unicode::is_direction_mark(c) || unicode::is_bidi_control(c);
  });
  if (forbidden) return false;
  // ASCII letters and digits lie below 0x80, so "a" fails here although it is one grapheme.
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x80 && !unicode::is_invisible(c); });
}

bool valid_photo_hash(std::string_view hash) {
  return hash.size() == 32 &&
         std::all_of(hash.begin(), hash.end(), [](char b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f'); });
}

}  // namespace dovrin::proto::control
