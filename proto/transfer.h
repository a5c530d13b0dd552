#pragma once
// File-transfer connections: image recognition and the cleaning of received file names.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dovrin::proto::transfer {

// Longest cleaned file name, in characters; longest extension kept when a name is shortened.
inline constexpr std::size_t max_file_name_chars = 120;
inline constexpr std::size_t max_kept_extension_chars = 10;

// The MIME type of a PNG, JPEG or WebP picture recognised by its first bytes, or none.
// The result is a constant text.
std::optional<std::string_view> sniff_image(std::span<const std::byte> bytes);
std::optional<std::string_view> sniff_image(std::string_view bytes);

// A file name from the server made safe to save inside one folder: no folder part, no colon, control
// character or bidirectional embedding, override or isolate (U+202A-U+202E, U+2066-U+2069), no leading
// full stop, trimmed, at most 120 characters (keeping a short extension). None when nothing usable is left. The result never names "." or "..", and never
// holds "/", "\" or NUL.
std::optional<std::string> clean_file_name(std::string_view name);

}  // namespace dovrin::proto::transfer
