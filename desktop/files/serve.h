#pragma once
// The answers of the two image schemes the page loads pictures from: `dovrinfile` (chat pictures,
// downloaded once into the cache folder and served from there) and `dovrinavatar` (people's photos,
// through the core's avatar cache). Each request runs on a thread of its own and may block for a
// whole download.
//
//   auto cache = std::make_shared<files::Cache>(files::cache_dir(), appcore::avatar::cache_dir());
//   files::Response r = files::serve(*cache, target.get(), "/42");

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/net/transfer.h"
#include "desktop/files/clean_cache.h"
#include "desktop/files/flights.h"
#include "desktop/files/target.h"
#include "desktop/shell/scheme.h"

namespace dovrin::desktop::files {

// An answer: a success carries exactly Content-Type and then Cache-Control; an error carries no
// header and an empty body.
using Response = shell::SchemeAnswer;

// The folders the schemes answer from, the chat-picture folder's total cap and the downloads in
// flight. Shared by every request thread.
class Cache {
 public:
  Cache(std::optional<std::filesystem::path> files, std::optional<std::filesystem::path> avatars,
        net::transfer::Timeouts timeouts = {}, std::uint64_t files_cap = kCacheTotalBytes)
      : files_(std::move(files)), avatars_(std::move(avatars)), timeouts_(timeouts), files_cap_(files_cap) {}

  const std::optional<std::filesystem::path>& files_dir() const { return files_; }
  const std::optional<std::filesystem::path>& avatars_dir() const { return avatars_; }
  const net::transfer::Timeouts& timeouts() const { return timeouts_; }
  std::uint64_t files_cap() const { return files_cap_; }
  Flights& flights() { return flights_; }

 private:
  const std::optional<std::filesystem::path> files_;
  const std::optional<std::filesystem::path> avatars_;
  const net::transfer::Timeouts timeouts_;
  const std::uint64_t files_cap_;
  Flights flights_;
};

// A `dovrinfile` request for the raw `path`. 404 for a path that is no file id or without a cache
// folder; a cached picture is answered whether connected or not; an uncached one is 503 without a
// target and otherwise fetched first (one fetch per id at a time; a failure is logged WARN "preview
// download failed: {}" with `file_id` and answered 404; a success trims the folder to its cap). The answer is 200 only when "N.mime" holds
// exactly "image/jpeg", "image/webp", "image/png" or "image/gif" and "N" reads whole, with
// Cache-Control "max-age=604800, immutable"; 404 otherwise.
Response serve(Cache& cache, const std::optional<TargetValue>& target, std::string_view path);

// A `dovrinavatar` request for the raw `path` ("/{person}_{key}"): the photo from the avatar cache or,
// with a target, downloaded into it; 200 with its picture type and Cache-Control
// "max-age=31536000, immutable". 404 for a path that is no avatar name, without a cache folder, or when
// the photo cannot be had (logged WARN "avatar photo failed: {}" with `person`).
Response serve_avatar(const Cache& cache, const std::optional<TargetValue>& target, std::string_view path);

}  // namespace dovrin::desktop::files
