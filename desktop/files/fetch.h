#pragma once
// Downloading one chat picture into the cache folder. The folder holds, for file N: "N" (the bytes as
// downloaded, present only once complete), "N.mime" (the media type the server announced, exactly,
// without a line end) and, while downloading, "N.part".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "appcore/avatar/cache.h"
#include "desktop/files/target.h"

namespace dovrin::desktop::files {

// Where a download goes: the server's transfer address, our media session id and the time limits.
using TransferTarget = appcore::avatar::TransferTarget;

// The target of `value`; none when there is no value or its address does not read as one.
std::optional<TransferTarget> transfer_target(const std::optional<TargetValue>& value,
                                              const net::transfer::Timeouts& timeouts = {});

// Fetches file `id` into `dir`: makes the folder (0777 before the umask), downloads into "N.part"
// (0666 before the umask) through an 8,192-byte buffer and the 8,388,608-byte limit, writes "N.mime",
// renames "N.part" to "N" and logs INFO "preview cached". Answers the size the server announced, or the
// failure's text (the I/O error's text, or the transfer error's display form); "N.part" is gone after
// any failure. Blocks for the whole download. Callers keep two fetches of one id apart.
std::expected<std::uint64_t, std::string> fetch(const std::filesystem::path& dir, std::uint64_t id,
                                                const TransferTarget& target);

}  // namespace dovrin::desktop::files
