#pragma once
// Choosing a name for a saved file that never overwrites an existing one.

#include <filesystem>
#include <string_view>

namespace dovrin::net::transfer {

// A path in `directory` that does not exist yet: directory/name itself when free, else
// "stem (n).ext" (split at the last dot that is not the first character) or "name (n)" for the
// smallest n = 1, 2, ... that is free. A path that cannot be looked up counts as free.
std::filesystem::path unique_path(const std::filesystem::path& directory, std::string_view name);

}  // namespace dovrin::net::transfer
