#pragma once
// The body line of a desktop notification for a chat message: readable mentions, collapsed white
// space, a description of file-only messages, and a length limit. Pure functions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "proto/records.h"

namespace dovrin::appcore::notify {

// Longest body, in characters, before it is shortened with "…".
inline constexpr std::size_t max_body_chars = 140;

// The body for a message `text` with `files` attachments; mentions ("<@all>", "<@ID>") are shown with
// the names of `people` (looked up by id, the first match wins; "@unknown" when none).
std::string body(std::string_view text, std::size_t files, std::span<const proto::control::PersonInfo> people);

// The same with the names given by a lookup (nothing for an unknown person id).
std::string body_with(std::string_view text, std::size_t files,
                      const std::function<std::optional<std::string_view>(std::uint32_t)>& name_of);

}  // namespace dovrin::appcore::notify
