/*
 * Finds a newer release and downloads its archive, handing out the path only once the signature
 * verifies. `create` refuses unusable settings up front, so the other methods can count on a
 * parsed key and at least one https endpoint. Requests share the CA file and the abort flag; the
 * flag is only pointed to and must outlive the Updater.
 */
#include "desktop/updates/updater.h"

#include <fmt/format.h>

#include "desktop/updates/version.h"
#include "runtime/try.h"

namespace dovrin::desktop::updates {

std::expected<Updater, std::string> Updater::create(const Settings& settings, std::chrono::milliseconds request_timeout,
                                                    const std::atomic<bool>* abort) {
  if (settings.endpoints.empty()) return std::unexpected(std::string("no update endpoint"));
  for (const std::string& endpoint : settings.endpoints) {
    if (!is_https_url(endpoint)) return std::unexpected(fmt::format("endpoint {} is not https", endpoint));
  }
  auto key = TRY(read_build_key(settings.pubkey));
  return Updater(settings, key, request_timeout, abort);
}

std::expected<std::optional<Release>, std::string> Updater::find_newer(std::string_view running) const {
  std::string last_error;
  // An endpoint that cannot be fetched or read gives way to the next. The first readable manifest
  // decides: a version that is not newer answers none, and a failed comparison is returned at once
  // without trying the rest.
  for (const std::string& endpoint : settings_.endpoints) {
    auto text = fetch_text(endpoint, fetch_options(timeout_), kMaxManifestBytes);
    if (!text) {
      last_error = std::move(text.error());
      continue;
    }
    auto release = read_manifest(*text);
    if (!release) {
      last_error = fmt::format("{}: {}", endpoint, release.error());
      continue;
    }
    auto newer = TRY(is_newer(release->version, running));
    if (!newer) return std::optional<Release>();
    return std::optional<Release>(std::move(*release));
  }
  return std::unexpected(std::move(last_error));
}

std::expected<std::filesystem::path, std::string> Updater::download(const Release& release, const InstallRoot& root,
                                                                    const ChunkFn& on_chunk) const {
  const std::filesystem::path path = download_path(root, release.version);
  TRY(fetch_to_file(release.url, fetch_options(release.download_timeout), path, kMaxArchiveBytes, on_chunk));
  auto verified =
      verify_file(key_, release.signature, path,
                  settings_.require_signed_version ? std::optional<std::string_view>(release.version) : std::nullopt);
  if (!verified) {
    std::error_code ignored;
    // The error_code form does not throw, so a failed removal cannot replace the verification
    // error.
    std::filesystem::remove(path, ignored);
    return std::unexpected(std::move(verified.error()));
  }
  return path;
}

}  // namespace dovrin::desktop::updates
