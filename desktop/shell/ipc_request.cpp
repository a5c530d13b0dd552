/*
 * Cuts the command name out of a request's address and sorts its content type into JSON or raw,
 * working on views of the text and keeping no state.
 */
#include "desktop/shell/ipc_request.h"

#include <cctype>

#include "proto/percent.h"

namespace dovrin::desktop::shell::ipc {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<std::string, std::string> command_name(std::string_view uri) {
  if (!uri.starts_with(kPrefix)) return std::unexpected(std::string("not a command address"));
  std::string_view path = uri.substr(kPrefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return std::unexpected(std::string("no command name"));
  return proto::percent_decode_kept(path);
}

BodyKind body_kind(std::optional<std::string_view> content_type) {
  if (!content_type) return BodyKind::Json;
  std::string_view type = content_type->substr(0, content_type->find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return lower(type) == "application/json" ? BodyKind::Json : BodyKind::Raw;
}

}  // namespace dovrin::desktop::shell::ipc
