#pragma once
// The avatar photo cache: one file per photo in "{cache}/avatars", named by the photo's hash (the first
// 16 bytes of its SHA-256 digest as 32 lowercase hex digits). A photo gets its name only by a rename
// after it was written completely, so readers never see part of one; at most 200 photos stay.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/net/socket.h"
#include "client/net/transfer.h"

namespace dovrin::appcore::avatar {

inline constexpr std::size_t kMaxPhotos = 200;

// The cache folder: the cache directory joined with "avatars"; none without a cache directory.
std::optional<std::filesystem::path> cache_dir();

// The hash of `bytes`.
std::string hash_of(std::span<const std::uint8_t> bytes);

// "{person}_{hash}" split into the person id and the hash; none unless both are valid.
std::optional<std::pair<std::uint32_t, std::string>> parse_name(std::string_view name);

// A cached photo: its picture type and bytes; none when missing, unreadable or not a picture.
struct Photo {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};
std::optional<Photo> cached(const std::filesystem::path& folder, std::string_view hash);

// Stores `bytes` under `hash` ("not a photo", "the photo does not match its hash", or the file system's
// text), then evicts. Concurrent stores write separate part files.
std::expected<void, std::string> store(const std::filesystem::path& folder, std::string_view hash,
                                       std::span<const std::uint8_t> bytes);

// Keeps the 200 most recently modified photos; other files are never counted or touched.
void evict(const std::filesystem::path& folder);

// Where an uncached photo is fetched from: the connected server and our session id.
struct TransferTarget {
  net::SocketAddr server;
  std::uint32_t session_id = 0;
  net::transfer::Timeouts timeouts;
};

// The photo `hash` of `person`: from the cache, else downloaded, checked and cached. The error text is
// the caller's to log.
std::expected<Photo, std::string> photo(const std::filesystem::path& folder,
                                        const std::optional<TransferTarget>& target, std::uint32_t person,
                                        std::string_view hash);

// The mismatch warning limiter: true (and `last` moved to `now_secs`) at most once per 60 s.
bool may_warn_mismatch(std::atomic<std::uint64_t>& last, std::uint64_t now_secs);

}  // namespace dovrin::appcore::avatar
