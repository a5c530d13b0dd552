#pragma once
// A chat line made from a message as the server stores it (history pages, pins and search hits).

#include <cstdint>
#include <optional>

#include "appcore/state/records.h"
#include "proto/records.h"

namespace dovrin::appcore {

// The line for `entry`; `me` is our person id for a text channel (0 when unknown), none for the call chat.
ChatLine history_line(const proto::control::ChatEntry& entry, std::optional<std::uint32_t> me);

}  // namespace dovrin::appcore
