#pragma once
// The paths of the two image schemes, read exactly as they arrive: never percent-decoded, the host,
// query and fragment already left out by the caller.
//
//   dovrinfile://localhost/42             → file 42 (also /+42, //42, /042)
//   dovrinavatar://localhost/7_<32 hex>   → person 7, photo key <32 hex>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrin::desktop::files {

// A chat file's id: every leading "/" dropped, then one optional "+" and one or more ASCII digits,
// nothing else, at most 18,446,744,073,709,551,615. None for anything else (an empty rest, "-", a
// percent-encoded digit, an overflow).
std::optional<std::uint64_t> read_file_id(std::string_view path);

// An avatar photo's person and key.
struct AvatarName {
  std::uint32_t person = 0;
  std::string key;
  bool operator==(const AvatarName&) const = default;
};

// Every leading "/" dropped, then the core's avatar name rule: a person id, "_", and a key of exactly
// 32 lower-case hexadecimal digits. None otherwise.
std::optional<AvatarName> read_avatar_path(std::string_view path);

}  // namespace dovrin::desktop::files
