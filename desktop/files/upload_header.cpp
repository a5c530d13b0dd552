/*
 * Checks and reads the text headers of an upload; a value that is missing or refused becomes an
 * empty string.
 */
#include "desktop/files/upload_header.h"

#include "proto/percent.h"
#include "proto/unicode.h"

namespace dovrin::desktop::files {

bool visible_ascii(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::string upload_header(std::optional<std::string_view> value) {
  if (!value || !visible_ascii(*value)) return {};
  // The ASCII check sees the encoded form, so "%C3%A9" passes and becomes "é", while "%FF" ends as
  // U+FFFD.
  const std::string bytes = proto::percent_decode_kept(*value);
  return proto::unicode::encode_utf8(proto::unicode::decode_utf8(bytes));
}

std::string photo_header(std::optional<std::string_view> value) {
  if (!value || !visible_ascii(*value)) return {};
  return std::string(*value);
}

}  // namespace dovrin::desktop::files
