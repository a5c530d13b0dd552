#pragma once
// `--view KEY,...` of `coreprobe replay` and `coreprobe core`: chosen members of the page's View, by
// their JSON names, printed after each line as "view":{"KEY":value,...}.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/view/view.h"
#include "proto/json.h"

namespace dovrin::coreprobe {

// The members of a --view list "KEY,KEY,..." in its order; none when a key is empty or no View member.
std::optional<std::vector<std::string>> find_view_members(std::string_view list);

// Writes the key "view" and an object of the members `keys` of `view`, each as the View's JSON writes it.
void write_view_members(proto::json::Writer& w, const view::View& view, const std::vector<std::string>& keys);

}  // namespace dovrin::coreprobe
