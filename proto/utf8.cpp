#include "proto/utf8.h"

#include "proto/unicode.h"

namespace dovrin::proto::utf8 {
namespace {

// The character of the well-formed sequence of `length` bytes at text[pos].
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(text[pos]) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return c;
}

// The byte length of the white-space character at the start of `text`, 0 when there is none.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t length = sequence_length(text, 0);
  return length > 0 && unicode::is_white_space(decode(text, 0, length)) ? length : 0;
}

// The byte length of the white-space character at the end of `text`, 0 when there is none.
std::size_t trailing_space(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const std::size_t pos = text.size() - length;
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (sequence_length(text, pos) != length) return 0;
    return unicode::is_white_space(decode(text, pos, length)) ? length : 0;
  }
  return 0;
}

}  // namespace

bool valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace dovrin::proto::utf8
