#include "desktop/files/upload_header.h"

#include "proto/unicode.h"

namespace dovrin::desktop::files {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool visible_ascii(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::string upload_header(std::optional<std::string_view> value) {
  if (!value || !visible_ascii(*value)) return {};
  std::string bytes;
  bytes.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    if ((*value)[i] == '%' && i + 2 < value->size()) {
      const int hi = hex_value((*value)[i + 1]), lo = hex_value((*value)[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back((*value)[i]);
  }
  return proto::unicode::encode_utf8(proto::unicode::decode_utf8(bytes));
}

std::string photo_header(std::optional<std::string_view> value) {
  if (!value || !visible_ascii(*value)) return {};
  return std::string(*value);
}

}  // namespace dovrin::desktop::files
