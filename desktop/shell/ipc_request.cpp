#include "desktop/shell/ipc_request.h"

#include <cctype>

namespace dovrin::desktop::shell::ipc {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<std::string, std::string> command_name(std::string_view uri) {
  if (!uri.starts_with(kPrefix)) return std::unexpected(std::string("not a command address"));
  std::string_view path = uri.substr(kPrefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return std::unexpected(std::string("no command name"));
  return percent_decode(path);
}

BodyKind body_kind(std::optional<std::string_view> content_type) {
  if (!content_type) return BodyKind::Json;
  std::string_view type = content_type->substr(0, content_type->find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return lower(type) == "application/json" ? BodyKind::Json : BodyKind::Raw;
}

}  // namespace dovrin::desktop::shell::ipc
