/*
 * Builds the HTTP-like answers for chat pictures and avatar photos. A chat picture is looked for
 * on disk, downloaded by a single request if missing, and then read back from disk by leader and
 * waiters alike. Avatars leave lookup and download to the core's cache, so only the headers are
 * added here.
 */
#include "desktop/files/serve.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "appcore/avatar/cache.h"
#include "desktop/files/fetch.h"
#include "desktop/files/log_target.h"
#include "desktop/files/scheme_path.h"
#include "runtime/log.h"

namespace dovrin::desktop::files {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kImageTypes{"image/jpeg", "image/webp", "image/png", "image/gif"};

Response status(unsigned code) { return Response{.status = code, .headers = {}, .body = {}}; }

std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// An error while checking counts as no picture.
bool is_picture_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

Response serve(Cache& cache, const std::optional<TargetValue>& target, std::string_view path) {
  const auto id = read_file_id(path);
  if (!id || !cache.files_dir()) return status(404);
  const fs::path& dir = *cache.files_dir();
  // The name comes from the parsed number, so "/042" and "/42" share the cache file "42".
  const std::string name = std::to_string(*id);
  const fs::path picture = dir / name;

  // The plain name appears only with the final rename, so its presence means a complete picture.
  // Checking it before the target lets cached pictures be served while disconnected.
  if (!is_picture_file(picture)) {
    const auto transfer = transfer_target(target, cache.timeouts());
    if (!transfer) return status(503);
    // The file is checked again under the flights lock, as another request may have finished it
    // since the first check. The lead lives until the end of this block, so waiters wake only
    // after the trim, or after a failure, when the reads below decide their answer.
    if (auto lead = cache.flights().lead_or_wait(*id, [&] { return !is_picture_file(picture); })) {
      if (auto fetched = fetch(dir, *id, *transfer); !fetched) {
        log::warn(kLogTarget, fmt::format("preview download failed: {}", fetched.error()), {{"file_id", *id}});
        return status(404);
      }
      trim_cache(dir, cache.files_cap());
    }
  }

  const auto type = read_whole(dir / (name + ".mime"));
  if (!type) return status(404);
  // This view points into the bytes of `type`, which must stay alive until the header is built.
  const std::string_view type_text(reinterpret_cast<const char*>(type->data()), type->size());
  bool image = false;
  for (std::string_view known : kImageTypes) image = image || type_text == known;
  if (!image) return status(404);
  auto bytes = read_whole(picture);
  if (!bytes) return status(404);
  // The browser may keep the picture for 604,800 seconds, which is 7 days, without asking again.
  return Response{.status = 200,
                  .headers = {{"Content-Type", std::string(type_text)}, {"Cache-Control", "max-age=604800, immutable"}},
                  .body = std::move(*bytes)};
}

Response serve_avatar(const Cache& cache, const std::optional<TargetValue>& target, std::string_view path) {
  const auto name = read_avatar_path(path);
  if (!name || !cache.avatars_dir()) return status(404);
  // A missing target is passed on instead of being answered with 503, so a photo already cached
  // can still be found.
  auto photo =
      appcore::avatar::photo(*cache.avatars_dir(), transfer_target(target, cache.timeouts()), name->person, name->key);
  if (!photo) {
    log::warn(kLogTarget, fmt::format("avatar photo failed: {}", photo.error()), {{"person", name->person}});
    return status(404);
  }
  return Response{.status = 200,
                  .headers = {{"Content-Type", photo->mime}, {"Cache-Control", "max-age=31536000, immutable"}},
                  .body = std::move(photo->bytes)};
}

}  // namespace dovrin::desktop::files
