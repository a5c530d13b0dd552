/*
 * Turns a comma-separated key list into checked View member names, then writes those members of a
 * View as one nested JSON object.
 */
#include "tools/coreprobe/replay/view_members.h"

#include <algorithm>

#include "proto/members.h"

namespace dovrin::coreprobe {

std::optional<std::vector<std::string>> find_view_members(std::string_view list) {
  std::vector<std::string> keys;
  // The bound is <= so that a trailing comma still gives an empty key to check: "a," has size 2,
  // and start reaches 2.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view key = list.substr(start, comma - start);
    if (!proto::members::has_member<view::View>(key)) return std::nullopt;
    keys.emplace_back(key);
    start = comma + 1;
  }
  return keys;
}

void write_view_members(proto::json::Writer& w, const view::View& view, const std::vector<std::string>& keys) {
  w.key("view");
  w.begin_object();
  for (const std::string& key : keys) {
    w.key(key);
    proto::members::write_member_named(w, view, key);
  }
  w.end_object();
}

}  // namespace dovrin::coreprobe
