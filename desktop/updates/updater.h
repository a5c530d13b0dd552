#pragma once
// The updater component: asks the update server for a newer release, downloads a release's archive
// and verifies its signature, and installs it into the install root.
//
//   auto updater = Updater::create(settings, 15s);
//   auto release = updater->find_newer("0.14.1");          // none when the server offers nothing newer
//   auto archive = updater->download(*release->value(), root, on_chunk);
//   install_release(root, *archive, release->version);    // install_root.h

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/updates/fetch.h"
#include "desktop/updates/install_root.h"
#include "desktop/updates/manifest.h"
#include "desktop/updates/settings.h"
#include "desktop/updates/signature.h"

namespace dovrin::desktop::updates {

// The largest archive downloaded.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 30;

class Updater {
 public:
  // Checks the settings: at least one https endpoint and a public key that reads. `request_timeout`
  // limits each manifest request; `abort`, when given, ends transfers early.
  static std::expected<Updater, std::string> create(const Settings& settings, std::chrono::milliseconds request_timeout,
                                                    const std::atomic<bool>* abort = nullptr);

  // Reads the manifest from the endpoints in order (the first that answers with a readable manifest
  // counts) and offers its release when its version is newer than `running`. Fails with the last
  // endpoint's error.
  std::expected<std::optional<Release>, std::string> find_newer(std::string_view running) const;

  // Downloads the release's archive to download_path(root, version) within the release's download
  // time-out, calling `on_chunk` for every piece, then verifies its signature against the key (and,
  // when the settings require it, that it names the release's version). The file is removed on failure.
  std::expected<std::filesystem::path, std::string> download(const Release& release, const InstallRoot& root,
                                                             const ChunkFn& on_chunk) const;

 private:
  Updater(Settings settings, PublicKey key, std::chrono::milliseconds timeout, const std::atomic<bool>* abort)
      : settings_(std::move(settings)), key_(key), timeout_(timeout), abort_(abort) {}

  FetchOptions fetch_options(std::chrono::milliseconds timeout) const {
    return {.timeout = timeout, .ca_file = settings_.ca_file, .abort = abort_};
  }

  Settings settings_;
  PublicKey key_;
  std::chrono::milliseconds timeout_;
  const std::atomic<bool>* abort_;
};

}  // namespace dovrin::desktop::updates
