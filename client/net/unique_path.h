#pragma once
// Choosing a name for a saved file that never overwrites an existing one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace dovrin::net::transfer {

// A path in `directory` that does not exist yet: directory/name itself when free, else
// "stem (n).ext" (split at the last dot that is not the first character) or "name (n)" for the
// smallest n = 1, 2, ... that is free. A path that cannot be looked up counts as free.
std::filesystem::path unique_path(const std::filesystem::path& directory, std::string_view name);

// Moves the finished download `temporary` into `directory` under the server's file name made safe
// (`clean_file_name`; "file-{file_id}" when nothing usable is left) and made free (`unique_path`).
// Never replaces an existing file, even one that appears between choosing the name and the move: the
// move refuses to overwrite and the next free name is tried. Answers the final path.
std::expected<std::filesystem::path, std::error_code> move_into_place(const std::filesystem::path& temporary,
                                                                      const std::filesystem::path& directory,
                                                                      std::string_view server_name,
                                                                      std::uint64_t file_id);

}  // namespace dovrin::net::transfer
